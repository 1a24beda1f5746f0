/*
 * Tests the URL value type and URLRequest: parsing absolute text, joining path components,
 * resolving references as a redirect would, building and reading query items, escaping a single
 * path segment, and a request's header table. URL::withString returns an empty result for text it
 * refuses. Most cases therefore first assert that parsing worked, then compare absoluteString()
 * with the text the URL writes back. Expected strings show two spellings of escapes: lower-case
 * hex after a join, upper-case from percentEncodePathSegment.
 */
#include "Platform/net/URL.h"
#include "Platform/net/URLRequest.h"

#include <gtest/gtest.h>

#include <optional>

using namespace platform::net;

namespace platform::net {
// Lets gtest print a QueryItem in failure messages. It sits in the URL's namespace so lookup finds
// it, and it marks an item without a value so that "flag" and "flag=" read differently.
void PrintTo(const QueryItem& item, std::ostream* out)
{
    *out << '"' << item.name << '"' << (item.value ? "=\"" + *item.value + "\"" : std::string(" (no value)"));
}
}

// One join: the base URL text, the component passed to appendingPathComponent, and the whole text
// expected back.
struct AppendCase {
    const char* base;
    const char* path;
    const char* expected;
};

// libcurl writes escapes with lower-case hexadecimal digits.
class AppendingPathComponent : public ::testing::TestWithParam<AppendCase> { };

TEST_P(AppendingPathComponent, JoinsWithOneSlashAndEncodesWhatAPathCannotHold)
{
    auto& param = GetParam();
    auto base = URL::withString(param.base);
    // A base that fails to parse stops only this case and names its text, instead of dereferencing
    // an empty result.
    ASSERT_TRUE(base) << param.base;
    EXPECT_EQ(base->appendingPathComponent(param.path).absoluteString(), param.expected);
}

// The cases cover a base with and without a trailing slash and a component with a leading slash,
// each giving one slash between them. They also cover a bare host and a query that stays after the
// new path. Space, ? and # are escaped, while an existing escape is rewritten in lower case rather
// than escaped twice. A lone % becomes %25, and : @ ; = are kept because a path may hold them.
INSTANTIATE_TEST_SUITE_P(Cases, AppendingPathComponent, ::testing::Values(
    AppendCase { "http://h.test/api/v1", "customers", "http://h.test/api/v1/customers" },
    AppendCase { "http://h.test/api/v1/", "cards", "http://h.test/api/v1/cards" },
    AppendCase { "http://h.test/api/v1", "/customers/ID/notifications", "http://h.test/api/v1/customers/ID/notifications" },
    AppendCase { "http://h.test", "geo", "http://h.test/geo" },
    AppendCase { "http://h.test:8080/api?x=1", "cards", "http://h.test:8080/api/cards?x=1" },
    AppendCase { "http://h.test/api", "a b?c#d", "http://h.test/api/a%20b%3fc%23d" },
    AppendCase { "http://h.test/api", "caf\xc3\xa9", "http://h.test/api/caf%c3%a9" },
    AppendCase { "http://h.test/api", "customers/a%2Fb", "http://h.test/api/customers/a%2fb" },
    AppendCase { "http://h.test/api", "100%", "http://h.test/api/100%25" },
    AppendCase { "http://h.test/api", "x:y@z;w=1", "http://h.test/api/x:y@z;w=1" }));

TEST(URL, RejectsTextThatIsNotAnAbsoluteURL)
{
    // Empty text, a relative path and a scheme with no host are all refused.
    EXPECT_FALSE(URL::withString(""));
    EXPECT_FALSE(URL::withString("customers/1"));
    EXPECT_FALSE(URL::withString("http://"));
    auto url = URL::withString("https://api.example.test:8443/v1?a=1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "api.example.test");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/v1");
    EXPECT_EQ(url->query(), "a=1");
    // The scheme as curl writes it, whatever case it was given in.
    EXPECT_EQ(URL::withString("HTTPS://Api.Example.test/v1")->scheme(), "https");
    // Mixed case is lowered as well, and a URL with no path after the port still parses.
    EXPECT_EQ(URL::withString("Http://127.0.0.1:8080")->scheme(), "http");
}

TEST(URL, AURLIsOnlyWhatReadsBackAsItself)
{
    // libcurl takes an escape in a host as the byte it stands for, and refuses some of those bytes
    // once they are written out: such a URL could be neither sent nor joined to a path.
    for (auto* text : { "http://h%7F/", "http://h%7f/", "http://%7F/", "http://h%7F:80/", "https://a%7Fb.example/x?y#z", "ws://h%7F/",
             "http://h%00/", "http://h%0A/", "http://h%09/", "http://h%20x/", "http://h%2F/" }) {
        // Both hex cases appear, with and without port, path, query or fragment, and under another
        // scheme, so refusal cannot hang on any of those.
        EXPECT_FALSE(URL::withString(text)) << text;
    }
    // What is refused elsewhere in a URL is read back as it was.
    struct Case {
        const char* text;
        const char* written;
        const char* host;
    };
    // Each entry gives the text, what absoluteString writes, and host(). Escapes in the host are
    // written back as the bytes they stand for. Escapes in the path, query or user part keep their
    // form. For the bracketed address, host() leaves out the part from %25 on.
    const Case accepted[] = {
        { "http://%31%32%37.0.0.1:80/x", "http://127.0.0.1:80/x", "127.0.0.1" },
        { "http://h%25/", "http://h%25/", "h%25" },
        { "http://h/%7F?q=%7F", "http://h/%7F?q=%7F", "h" },
        { "http://user%7F@h/", "http://user%7F@h/", "h" },
        { "http://[fe80::1%25eth0]/", "http://[fe80::1%25eth0]/", "[fe80::1]" },
    };
    for (auto& c : accepted) {
        auto url = URL::withString(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->absoluteString(), c.written) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        // Parsing the written text again must give an equal URL; this round trip is what the test
        // name means.
        EXPECT_EQ(URL::withString(url->absoluteString()), url) << c.text;
        // A join on an accepted URL must also produce text that parses again.
        EXPECT_TRUE(URL::withString(url->appendingPathComponent("cards").absoluteString())) << c.text;
    }
}

TEST(URL, AReferenceIsReadFromTheURLAsARedirectIsFollowed)
{
    auto base = *URL::withString("http://127.0.0.1:4000/api/v1/authenticate?x=1");
    struct Case {
        const char* reference;
        std::optional<std::string> named;
    };
    // The references run through an absolute URL, a scheme-relative one that takes the base's
    // http, and a root path that keeps host and port but drops path and query. A relative segment
    // replaces authenticate, and a query alone keeps the path. An upper-case scheme is lowered
    // while the host keeps its case. A reference that cannot form a URL yields nothing.
    const Case cases[] = {
        { "http://192.0.2.2:8080/taken", "http://192.0.2.2:8080/taken" },
        { "//192.0.2.2/taken", "http://192.0.2.2/taken" },
        { "/other", "http://127.0.0.1:4000/other" },
        { "cards", "http://127.0.0.1:4000/api/v1/cards" },
        { "?y=2", "http://127.0.0.1:4000/api/v1/authenticate?y=2" },
        { "/a b", "http://127.0.0.1:4000/a%20b" },
        { "HTTPS://Example.test/x", "https://Example.test/x" },
        { "http://h%7F/", std::nullopt },
        { "http://", std::nullopt },
    };
    for (auto& c : cases) {
        auto named = base.resolving(c.reference);
        // An empty result is mapped to nullopt so that refused and accepted references are checked
        // by one expectation.
        EXPECT_EQ(named ? std::optional<std::string>(named->absoluteString()) : std::nullopt, c.named) << c.reference;
    }
}

TEST(URL, QueryItemsReplaceTheWholeQueryAndEncodeEachNameAndValue)
{
    // The existing old=1 is replaced, not extended.
    auto url = URL::withString("http://h.test/api/search?old=1")->settingQueryItems({
        { "a", "1" },
        { "text", "x&y=z +" },
        { "flag", std::nullopt },
    });
    // Within a value, &, =, space and + are escaped so the query splits back into the same items;
    // an item with no value is written as its bare name.
    EXPECT_EQ(url.absoluteString(), "http://h.test/api/search?a=1&text=x%26y%3dz%20%2b&flag");
    std::vector<QueryItem> expected { { "a", "1" }, { "text", "x&y=z +" }, { "flag", std::nullopt } };
    // queryItems decodes the escapes, giving back the exact names and values that were set.
    EXPECT_EQ(url.queryItems(), expected);
    // An empty list removes the ? too, rather than leaving an empty query.
    EXPECT_EQ(url.settingQueryItems({}).absoluteString(), "http://h.test/api/search");
}

TEST(URL, PathSegmentEncodingKeepsAnIdToOneLevel)
{
    EXPECT_EQ(percentEncodePathSegment("42"), "42");
    EXPECT_EQ(percentEncodePathSegment("a/b c"), "a%2Fb%20c");
    // A dot inside a longer segment is kept as it is, along with _ - ~.
    EXPECT_EQ(percentEncodePathSegment("card_1-x.y~z"), "card_1-x.y~z");
    // A segment that is only dots is escaped, so an id cannot act as a directory step.
    EXPECT_EQ(percentEncodePathSegment(".."), "%2E%2E");
    EXPECT_EQ(percentEncodePathSegment("."), "%2E");
    EXPECT_EQ(percentEncodePathSegment("?x=1#f"), "%3Fx%3D1%23f");
    EXPECT_EQ(percentDecode("a%2Fb%20c"), "a/b c");
}

TEST(URL, EmptyNamesValuesAndPiecesStayEmpty)
{
    auto url = URL::withString("http://h.test/auth?a=&b=c&=d&e");
    ASSERT_TRUE(url);
    // An empty value stays an empty string, distinct from a missing value, and an empty name is
    // kept as its own item.
    std::vector<QueryItem> expected { { "a", "" }, { "b", "c" }, { "", "d" }, { "e", std::nullopt } };
    EXPECT_EQ(url->queryItems(), expected);
    auto items = url->queryItems();
    items.push_back({ "customer_id", "42" });
    // Writing the items back keeps each of these forms exactly, with the added item last.
    EXPECT_EQ(url->settingQueryItems(items).absoluteString(), "http://h.test/auth?a=&b=c&=d&e&customer_id=42");

    // An empty piece of a longer text encodes and decodes to nothing, not to the text after it.
    std::string_view path = "a/b%20c";
    EXPECT_EQ(percentEncodePathSegment(path.substr(0, 0)), "");
    EXPECT_EQ(percentDecode(path.substr(0, 0)), "");
    // The one-character slice decodes alone; the escape after it in the full text is not read.
    EXPECT_EQ(percentDecode(path.substr(2, 1)), "b");
}

TEST(URLRequest, AddAppendsAfterACommaAndSetReplacesInPlace)
{
    URLRequest request(*URL::withString("http://h.test/"));
    request.addValue("one", "X-First");
    request.addValue("application/json", "Content-type");
    // Header names match without regard to case: x-first joins X-First's value after a comma and
    // keeps the first spelling.
    request.addValue("two", "x-first");
    request.setValue("Token token=a", "Authorization");
    // setValue overwrites the value but keeps the header's first position and spelling, as the
    // order below shows.
    request.setValue("Token token=b", "authorization");
    request.addValue("last", "X-Last");

    std::vector<std::pair<std::string, std::string>> expected {
        { "X-First", "one,two" },
        { "Content-type", "application/json" },
        { "Authorization", "Token token=b" },
        { "X-Last", "last" },
    };
    EXPECT_EQ(request.allHTTPHeaderFields(), expected);
    EXPECT_EQ(request.valueForHTTPHeaderField("CONTENT-TYPE"), "application/json");
    // A null value removes the header altogether.
    request.setValue(std::nullopt, "X-First");
    EXPECT_FALSE(request.valueForHTTPHeaderField("X-First"));
    // A new request defaults to GET with a sixty-second timeout.
    EXPECT_EQ(request.httpMethod(), "GET");
    EXPECT_EQ(request.timeoutInterval(), std::chrono::seconds(60));
}
