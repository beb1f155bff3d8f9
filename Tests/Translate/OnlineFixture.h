#pragma once
// A scratch Setting and component folder whose service-host table points every online service at local servers:
// one for the providers and the dictionary (and the China site of the Microsoft translator), one for the worldwide
// site.
#include <string>

#include "Nimb/Util.h"
#include "Support/LocalHttpServer.h"
#include "Translate/OnlineProviders.h"
#include "TranslateFixture.h"

class OnlineFixture : public TranslateFixture {
protected:
    TestUtil::LocalHttpServer server;
    TestUtil::LocalHttpServer global;  // the worldwide Microsoft site

    void SetUp() override {
        TranslateFixture::SetUp();
        Rt::JsonObject hosts;
        for (const wchar_t* kind : {L"google", L"youdao", L"bingChina", L"baidu", L"index", L"dict"})
            hosts.Insert(kind, Rt::JsonValue::CreateStringValue(origin(server)));
        hosts.Insert(L"bingGlobal", Rt::JsonValue::CreateStringValue(origin(global)));
        Rt::JsonObject table;
        table.Insert(L"serviceHosts", hosts);
        setting->configDoc.Insert(L"components", table);
        invalidateBingCredentials();
    }
    void TearDown() override {
        invalidateBingCredentials();
        TranslateFixture::TearDown();
    }

    static std::wstring origin(const TestUtil::LocalHttpServer& s) { return s.url(""); }
    static std::string narrow(const std::wstring& text) { return Nimb::toUtf8(text); }
    // A translator page holding the credential fields.
    static std::string bingPage(const std::string& key = "1234", const std::string& token = "tok") {
        return "<script>var params_AbusePreventionHelper = [" + key + ",\"" + token +
               "\",3600000];</script><div id=\"rich_tta\" data-iid=\"translator.5023\"></div>"
               "<script>_G={IG:\"IG77\"};</script>";
    }
    static std::string bingAnswer(const std::string& text) {
        return "[{\"detectedLanguage\":{\"language\":\"en\",\"score\":1.0},\"translations\":[{\"text\":\"" + text +
               "\",\"to\":\"zh-Hans\"}]}]";
    }
};

inline TranslateRequest makeRequest(const std::wstring& text, const std::wstring& source, const std::wstring& target,
                                    const std::wstring& provider = L"") {
    TranslateRequest r;
    r.text = text;
    r.source = source;
    r.target = target;
    r.provider = provider;
    return r;
}

// The value of one member of a form body ("a=1&b=2"), still encoded.
inline std::string formValue(const std::string& body, const std::string& name) {
    size_t at = ("&" + body).find("&" + name + "=");
    if (at == std::string::npos) return {};
    size_t start = at + name.size() + 1;
    size_t end = body.find('&', start);
    return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Undoes urlEncode.
inline std::string percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}
