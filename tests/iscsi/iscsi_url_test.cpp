// Reading iscsi: entries: portal, target, LUN and CHAP credentials.
#include "iscsi_url.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct UrlCase {
    const char* text;
    const char* portal;  // nullptr: refused
    const char* target;
    int lun;
    const char* user;
    const char* password;
};

class IscsiUrls : public ::testing::TestWithParam<UrlCase> {
protected:
    void SetUp() override
    {
        unsetenv("ISCSI_USER");
        unsetenv("ISCSI_PASSWORD");
    }
};

TEST_P(IscsiUrls, Parse)
{
    const UrlCase& c = GetParam();
    std::string error;
    auto url = platform::parseIscsiUrl(c.text, &error);
    if (!c.portal) {
        EXPECT_FALSE(url);
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(url) << error;
    EXPECT_EQ(url->portal, c.portal);
    EXPECT_EQ(url->target, c.target);
    EXPECT_EQ(url->lun, c.lun);
    EXPECT_EQ(url->user, c.user);
    EXPECT_EQ(url->password, c.password);
    EXPECT_EQ(url->shown.find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Values, IscsiUrls,
    ::testing::Values(UrlCase{"iscsi://10.0.0.5/iqn.2001-04.com.x:t", "10.0.0.5:3260", "iqn.2001-04.com.x:t", -1, "", ""},
                      UrlCase{"iscsi://host:3261/iqn.x/2", "host:3261", "iqn.x", 2, "", ""},
                      UrlCase{"iscsi://[::1]:3262/iqn.x/0", "[::1]:3262", "iqn.x", 0, "", ""},
                      UrlCase{"iscsi://me:secret@host/iqn.x", "host:3260", "iqn.x", -1, "me", "secret"},
                      UrlCase{"iscsi://me:s%40cret%3Asecret@host/iqn.x", "host:3260", "iqn.x", -1, "me",
                              "s@cret:secret"},
                      UrlCase{"iscsi://me:secret/x@host:3261/iqn.x/1", "host:3261", "iqn.x", 1, "me", "secret/x"},
                      UrlCase{"iscsi://me:secret@host", nullptr},
                      UrlCase{"iSCSI://me:secret@host/iqn.x", nullptr},
                      UrlCase{"iscsi://me:secret/x@host:port/iqn.x", nullptr},
                      UrlCase{"iscsi://me:secret@host:0/iqn.x", nullptr},
                      UrlCase{"iscsi://me:secret@host:99999/iqn.x", nullptr},
                      UrlCase{"iscsi://me:secret@host/iqn.x/256", nullptr},
                      UrlCase{"iscsi://me:secret@host/iqn.x/a", nullptr},
                      UrlCase{"iscsi://me:secret@[::1/iqn.x", nullptr},
                      UrlCase{"http://host/iqn.x", nullptr}));

TEST(IscsiUrlCredentials, ComeFromTheEnvironmentWhenTheUrlHasNone)
{
    setenv("ISCSI_USER", "envuser", 1);
    setenv("ISCSI_PASSWORD", "envpass", 1);
    std::string error;
    auto fromEnvironment = platform::parseIscsiUrl("iscsi://h/iqn.x", &error);
    auto fromUrl = platform::parseIscsiUrl("iscsi://me:mine@h/iqn.x", &error);
    unsetenv("ISCSI_USER");
    unsetenv("ISCSI_PASSWORD");
    ASSERT_TRUE(fromEnvironment && fromUrl);
    EXPECT_EQ(fromEnvironment->user, "envuser");
    EXPECT_EQ(fromEnvironment->password, "envpass");
    EXPECT_EQ(fromUrl->user, "me");
    EXPECT_EQ(fromUrl->password, "mine");
}

}  // namespace
