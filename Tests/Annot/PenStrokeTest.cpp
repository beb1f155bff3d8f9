// Pen stroke outlines and the timed pointer trail.
#include <gtest/gtest.h>

#include <wincodec.h>

#include <cmath>

#include "Annot/PenStroke.h"

using Microsoft::WRL::ComPtr;

namespace {

class PenStroke : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.GetAddressOf()));
    }
    // Half the filled height of the geometry across the vertical line at x (found by bisection about y0).
    float halfWidthAt(ID2D1Geometry* g, float x, float y0 = 0) {
        float lo = 0, hi = 50;
        for (int i = 0; i < 30; ++i) {
            float m = (lo + hi) / 2;
            BOOL in = FALSE;
            g->FillContainsPoint(D2D1::Point2F(x, y0 + m), nullptr, 0.01f, &in);
            (in ? lo : hi) = m;
        }
        return lo;
    }
    ComPtr<ID2D1Factory> factory;
};

std::vector<D2D1_POINT_2F> line(float x0, float x1, float step) {
    std::vector<D2D1_POINT_2F> p;
    for (float x = x0; x <= x1; x += step) p.push_back(D2D1::Point2F(x, 0));
    return p;
}

TEST_F(PenStroke, PlainPenKeepsHalfItsWidth) {
    auto g = buildPenStrokeGeometry(factory.Get(), line(0, 200, 2), 4, false, {});
    ASSERT_NE(g, nullptr);
    for (float x : {20.0f, 100.0f, 180.0f}) EXPECT_NEAR(halfWidthAt(g.Get(), x), 2, 0.15) << x;
    // Round caps: the stroke reaches a little past both ends.
    BOOL in = FALSE;
    g->FillContainsPoint(D2D1::Point2F(201, 0), nullptr, 0.01f, &in);
    EXPECT_TRUE(in);
    EXPECT_EQ(buildPenStrokeGeometry(nullptr, line(0, 10, 1), 4, false, {}), nullptr);
    EXPECT_EQ(buildPenStrokeGeometry(factory.Get(), {}, 4, false, {}), nullptr);
}

TEST_F(PenStroke, SoftPenNarrowsWithSpeed) {
    std::vector<D2D1_POINT_2F> pts = line(0, 300, 5);
    std::vector<int64_t> fast(pts.size());
    for (size_t i = 0; i < fast.size(); ++i) fast[i] = static_cast<int64_t>(i);  // 5 px per ms
    auto g = buildPenStrokeGeometry(factory.Get(), pts, 10, true, fast);
    ASSERT_NE(g, nullptr);
    float start = halfWidthAt(g.Get(), 12), end = halfWidthAt(g.Get(), 250);
    EXPECT_GT(start, end + 1);
    EXPECT_LT(end, 3);
    std::vector<int64_t> slow(pts.size());
    for (size_t i = 0; i < slow.size(); ++i) slow[i] = static_cast<int64_t>(100 * i);
    auto wide = buildPenStrokeGeometry(factory.Get(), pts, 10, true, slow);
    ASSERT_NE(wide, nullptr);
    EXPECT_GT(halfWidthAt(wide.Get(), 250), 4);

    // Without a matching times list the distance term runs: the same as with no times at all.
    auto noTimes = buildPenStrokeGeometry(factory.Get(), pts, 10, true, {});
    auto mismatched = buildPenStrokeGeometry(factory.Get(), pts, 10, true, {0, 1, 2});
    ASSERT_TRUE(noTimes && mismatched);
    EXPECT_FLOAT_EQ(halfWidthAt(noTimes.Get(), 250), halfWidthAt(mismatched.Get(), 250));
    EXPECT_LT(halfWidthAt(noTimes.Get(), 250), 3);
}

TEST_F(PenStroke, SamplesOfShortInput) {
    // One point becomes a short stroke to p + (1, 1).
    auto one = buildStrokeSamples({{10, 10}}, {0.5f}, 2);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[1].x, 11);
    EXPECT_EQ(one[1].y, 11);
    EXPECT_EQ(one[0].dirX, one[1].dirX);
    // Two points are first split into five.
    auto two = buildStrokeSamples({{0, 0}, {100, 0}}, {0.5f, 0.5f}, 2);
    EXPECT_EQ(two.size(), 5u);
    EXPECT_EQ(two.back().x, 100);
    EXPECT_NEAR(two.back().run, 100, 1e-3);
    EXPECT_TRUE(buildStrokeSamples({}, {}, 2).empty());
}

TEST_F(PenStroke, OutlineOfAStrokeBelowThreePixels) {
    auto samples = buildStrokeSamples({{10, 10}, {11, 10}}, {0.5f, 0.5f}, 2);
    // One point on each side plus the end cap (15) and the start cap (8).
    EXPECT_EQ(buildStrokeOutline(samples, 2, 0).size(), 1u + 15 + 1 + 8);
    EXPECT_TRUE(buildStrokeOutline(samples, 0, 0).empty());
}

TEST_F(PenStroke, DoublingBackMakesOneFan) {
    auto sample = [](float x, float dir, float run) { return StrokeSample{x, 0, dir, 0, 0.5f, 10, run}; };
    std::vector<StrokeSample> s = {sample(0, -1, 0),  sample(10, -1, 10), sample(20, -1, 20),
                                   sample(10, 1, 30), sample(0, 1, 40),   sample(-10, 1, 50)};
    // Sides: two plain points, a 7-point fan at the turn, then one point per remaining sample.
    size_t side = 2 + 7 + 3;
    auto outline = buildStrokeOutline(s, 2, 0);
    ASSERT_EQ(outline.size(), side + 15 + side + 8);
    // The first side's fan: a half circle about the turning sample (20, 0) in steps of 30 degrees, from the
    // stroke's edge on that side round the far end of the turn to the other edge.
    const float g = std::hypot(outline[2].x - 20, outline[2].y);
    EXPECT_GT(g, 0.5f);
    const float want[7][2] = {{20, -g},
                              {20 + g * 0.5f, -g * 0.8660254f},
                              {20 + g * 0.8660254f, -g * 0.5f},
                              {20 + g, 0},
                              {20 + g * 0.8660254f, g * 0.5f},
                              {20 + g * 0.5f, g * 0.8660254f},
                              {20, g}};
    for (int j = 0; j < 7; ++j) {
        EXPECT_NEAR(outline[2 + j].x, want[j][0], 1e-3) << j;
        EXPECT_NEAR(outline[2 + j].y, want[j][1], 1e-3) << j;
    }
    // The other side runs the same half circle the other way round (read backwards in the outline).
    const size_t sideB = side + 15;
    for (int j = 0; j < 7; ++j) {
        const D2D1_POINT_2F& p = outline[sideB + side - 1 - 2 - j];
        EXPECT_NEAR(p.x, want[6 - j][0], 1e-3) << j;
        EXPECT_NEAR(p.y, want[6 - j][1], 1e-3) << j;
    }
}

TEST_F(PenStroke, SmoothingAndThinning) {
    std::vector<D2D1_POINT_2F> p = {{0, 0}, {10, 0}, {20, 0}};
    auto smooth = smoothPoints(p, 0.62f);
    EXPECT_NEAR(smooth[1].x, 3.8f, 1e-4);  // alpha 0.38
    EXPECT_EQ(smooth[2].x, 20);            // the last input point is kept
    EXPECT_EQ(smoothPoints(p, 0)[1].x, 10);
    auto thin = thinPoints({{0, 0}, {0.5f, 0}, {3, 0}, {3, 0}}, 2);
    ASSERT_EQ(thin.size(), 2u);  // the last point is not repeated
    EXPECT_EQ(thin[1].x, 3);
    EXPECT_EQ(thinPoints({{0, 0}, {0.5f, 0}, {1, 0}}, 2).size(), 2u);
    auto timed = thinTimedPoints({{0, 0, 0}, {3, 0, 5}, {3, 0, 9}}, 2);
    EXPECT_EQ(timed.size(), 3u);  // same place, later time: still appended
    EXPECT_EQ(unitVector({0, 0}).x, 1);
}

TEST(TimedTrail, AddFollowsAndForgets) {
    TimedTrail trail;
    trail.width = 8;
    trail.lifetime = 500;
    trail.add(0, 0, 1000);
    trail.add(10, 0, 1010);
    ASSERT_EQ(trail.points.size(), 2u);
    EXPECT_FLOAT_EQ(trail.points[1].x, 6);  // eased towards the input
    trail.add(10, 0, 1020);                 // the same raw position again
    EXPECT_EQ(trail.points.size(), 2u);
    EXPECT_TRUE(trail.isAlive(1400));
    EXPECT_FALSE(trail.isAlive(1510));
    trail.add(50, 50, 2000);  // after a pause longer than the lifetime: a new trail
    ASSERT_EQ(trail.points.size(), 1u);
    EXPECT_EQ(trail.points[0].x, 50);
    for (int i = 0; i < 600; ++i) trail.add(static_cast<float>(i), 0, 2000);
    EXPECT_EQ(trail.points.size(), 512u);
}

TEST(TimedTrail, OutlineTapersAndVanishes) {
    TimedTrail trail;
    trail.width = 20;
    trail.lifetime = 1000;
    for (int i = 0; i <= 100; ++i) {
        trail.points.push_back({static_cast<float>(4 * i), 50, 1000 + 5 * i});
    }
    auto outline = timedTrailOutline(trail, 1500);
    ASSERT_FALSE(outline.empty());
    // The newest end is full width; the oldest has faded (age 0.5: r = 0.75 x 10).
    float maxY = 0;
    for (const auto& p : outline)
        if (p.x > 395) maxY = std::max(maxY, p.y - 50);
    EXPECT_NEAR(maxY, 10, 0.5);
    EXPECT_TRUE(timedTrailOutline(trail, 3000).empty());  // older than the lifetime
}

TEST(TimedTrail, PaintFillsTheTrail) {
    ComPtr<IWICImagingFactory> wic;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_PPV_ARGS(&wic)));
    ComPtr<IWICBitmap> bitmap;
    ASSERT_HRESULT_SUCCEEDED(wic->CreateBitmap(200, 100, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &bitmap));
    ComPtr<ID2D1Factory> factory;
    ASSERT_HRESULT_SUCCEEDED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.GetAddressOf()));
    ComPtr<ID2D1RenderTarget> rt;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateWicBitmapRenderTarget(bitmap.Get(), D2D1::RenderTargetProperties(), &rt));
    ComPtr<ID2D1DeviceContext> dc;
    ASSERT_HRESULT_SUCCEEDED(rt.As(&dc));
    ComPtr<ID2D1SolidColorBrush> red;
    dc->CreateSolidColorBrush(D2D1::ColorF(1, 0, 0, 1), &red);

    TimedTrail trail;
    trail.width = 16;
    trail.lifetime = 1000;
    for (int i = 0; i <= 40; ++i) trail.points.push_back({10.0f + 4 * i, 50, 1000 + 10 * i});
    dc->BeginDraw();
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    paintTimedTrail(dc.Get(), red.Get(), trail, 1400);
    paintTimedTrail(dc.Get(), nullptr, trail, 1400);
    ASSERT_HRESULT_SUCCEEDED(dc->EndDraw());

    WICRect all{0, 0, 200, 100};
    std::vector<uint8_t> px(200 * 100 * 4);
    ASSERT_HRESULT_SUCCEEDED(bitmap->CopyPixels(&all, 800, static_cast<UINT>(px.size()), px.data()));
    auto at = [&](int x, int y) { return px.data() + (y * 200 + x) * 4; };
    EXPECT_EQ(at(165, 50)[2], 255);  // newest point: red
    EXPECT_EQ(at(165, 50)[0], 0);
    EXPECT_EQ(at(165, 62)[3], 0);    // outside the half width of 8
    EXPECT_EQ(at(100, 20)[3], 0);
}

}  // namespace
