// The annotation tool table: look-up, shared sections, forms read from the configuration.
#include <gtest/gtest.h>

#include "Annot/ToolTable.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Support/TestUtil.h"

namespace {

TEST(ToolTable, TwelveToolsInOrderWithOldIdsMapped) {
    std::vector<std::wstring> ids;
    for (const ToolDesc& d : toolTable) ids.push_back(d.id());
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"show-cursor", L"arrow", L"line", L"rect", L"pen", L"laser", L"number",
                                               L"text", L"mosaic", L"patina", L"watermark", L"highlight"}));
    ASSERT_NE(findToolDesc(L"laser-pointer"), nullptr);
    EXPECT_STREQ(findToolDesc(L"laser-pointer")->labelKey, L"tool.fadePen");
    EXPECT_EQ(findToolDesc(L"serial-number"), findToolDesc(L"number"));
    EXPECT_EQ(findToolDesc(L"ellipse"), nullptr);
    EXPECT_EQ(findToolDesc(L""), nullptr);
    EXPECT_STREQ(findToolDesc(L"laser")->section, findToolDesc(L"pen")->section);
}

// Configuration and layouts keep the names: each id has one, and reading it back gives the id.
TEST(ToolTable, NamesAndIdsRoundTrip) {
    for (int i = int(ToolId::ShowCursor); i < int(ToolId::Other); ++i) {
        const ToolId id = ToolId(i);
        const std::wstring name = toolName(id);
        EXPECT_FALSE(name.empty()) << i;
        EXPECT_EQ(toolIdFromName(name), id) << i;
    }
    EXPECT_EQ(toolIdFromName(L""), ToolId::None);
    EXPECT_EQ(toolIdFromName(L"save"), ToolId::Other);            // a bar action, not a tool
    EXPECT_EQ(toolIdFromName(L"serial-number"), ToolId::Other);   // older names go through canonicalToolId
    EXPECT_EQ(toolIdFromName(canonicalToolId(L"serial-number")), ToolId::Number);
    EXPECT_EQ(toolIdFromName(L"Arrow"), ToolId::Other);           // names are exact
    EXPECT_STREQ(toolName(ToolId::None), L"");
    EXPECT_STREQ(toolName(ToolId::Other), L"");
    for (const ToolDesc& d : toolTable) EXPECT_EQ(findToolDesc(d.tool), &d);
}

TEST(ToolTable, PropertiesAndForms) {
    Lang::load(L"en-US");
    EXPECT_EQ(findToolDesc(L"mosaic")->props->at(0).min, 0);
    EXPECT_EQ(findToolDesc(L"rect")->props->at(0).min, 1);
    EXPECT_EQ(findToolDesc(L"text")->props->at(0).max, 333);
    EXPECT_EQ(findToolDesc(L"arrow")->props, findToolDesc(L"highlight")->props);  // one shared width list
    EXPECT_STREQ(polygonToolProps[0].name, L"sides");
    EXPECT_STREQ(starToolProps[0].name, L"points");
    // Form ids are what the configuration stores, not list positions.
    const auto& arrowForms = *findToolDesc(L"arrow")->forms;
    EXPECT_EQ(arrowForms[2].id, 4);
    EXPECT_STREQ(findToolDesc(L"mosaic")->forms->at(1).overlayGlyph, L"\uE627");
    // Every name and form label is a language key.
    for (const ToolDesc& d : toolTable) {
        EXPECT_NE(tr(d.labelKey), d.labelKey);
        if (d.forms) {
            for (const ToolForm& f : *d.forms) EXPECT_NE(tr(f.labelKey), f.labelKey) << f.labelKey;
        }
        if (d.props) {
            for (const ToolProp& p : *d.props) EXPECT_NE(tr(p.labelKey), p.labelKey) << p.labelKey;
        }
    }
}

TEST(ToolTable, CurrentFormFromConfiguration) {
    TestUtil::TempDir dir;
    Setting setting(dir.path(), dir.path());
    Setting* saved = Setting::instance;
    Setting::instance = &setting;
    const ToolDesc* arrow = findToolDesc(L"arrow");
    EXPECT_EQ(arrow->currentForm()->id, 0);  // nothing stored: the first form
    setting.configDoc = Rt::JsonObject::Parse(LR"({"features":{"toolDesign":{"arrow":{"head":4},"rect":{"form":9}}}})");
    EXPECT_EQ(arrow->currentForm()->id, 4);
    EXPECT_STREQ(arrow->currentForm()->labelKey, L"tool.arrowFun");
    EXPECT_EQ(findToolDesc(L"rect")->currentForm()->id, 0);  // no such form
    for (const wchar_t* id : {L"show-cursor", L"laser", L"text", L"patina", L"watermark"})
        EXPECT_EQ(findToolDesc(id)->currentForm(), nullptr) << id;
    Setting::instance = saved;
}

}  // namespace
