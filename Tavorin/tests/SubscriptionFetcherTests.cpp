/*
 * Runs subscription downloads against a local TLS server and checks the bytes they return or the
 * error case they end with. The address and redirect rules are tested first as plain calls,
 * without a server. The fixture's tests then drive whole downloads: a fetcher yields a coroutine
 * task, and fetch, failure or cancelled waits for it and turns its outcome into bytes, an error
 * case or a bool. One certificate authority serves the suite and has to outlive the servers built
 * on it. The servers' request and connection counts prove what was not sent.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>

#include "State/RedirectPolicy.h"
#include "State/SubscriptionFetcher.h"
#include "clientcore/Errors.h"
#include "support/TlsTestServer.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
using clientcore::SubscriptionError;
using Case = SubscriptionError::Case;
using test::TlsTestServer;
namespace respond = test::respond;

class SubscriptionFetcherTest : public ::testing::Test {
   protected:
    // GoogleTest runs this before it constructs the suite's first fixture, which matters because
    // the server member dereferences authority while the fixture is being constructed.
    static void SetUpTestSuite() { authority = new test::TestCertificateAuthority(); }
    static void TearDownTestSuite() {
        delete authority;
        authority = nullptr;
    }

    // The transfer settings come from the test authority, which is what lets the fetcher accept
    // the server's certificate. The idle limit bounds a pause without progress, the whole limit
    // the entire download; tests shorten one of them to see it act alone.
    SubscriptionFetcher fetcher(std::int64_t maxBytes = SubscriptionFetcher::subscriptionLimit,
                                std::chrono::milliseconds idle = 20s,
                                std::chrono::milliseconds whole = 30s) const {
        return SubscriptionFetcher(maxBytes, authority->transferSettings(idle, whole));
    }

    // Blocks until the task ends. A failed download throws out of here, so use it only where
    // success is expected.
    QByteArray fetch(const std::string& url, const SubscriptionFetcher& with) {
        return test::waitFor(with.fetch(url));
    }
    QByteArray fetch(const std::string& url) { return fetch(url, fetcher()); }

    // The case the download failed with; records a test failure for any other outcome.
    static Case failure(QCoro::Task<QByteArray> task) {
        try {
            test::waitFor(std::move(task));
        } catch (const SubscriptionError& error) {
            return error.errorCase();
        } catch (const CancellationError&) {
            ADD_FAILURE() << "cancelled";
            // A placeholder no test here expects, so the caller's comparison fails as well as the
            // failure recorded above.
            return Case::staleUpdate;
        }
        ADD_FAILURE() << "succeeded";
        return Case::staleUpdate;
    }

    // True only for CancellationError. A download error is recorded with its message, while a
    // plain success just returns false and leaves the report to the caller's expectation.
    static bool cancelled(QCoro::Task<QByteArray> task) {
        try {
            test::waitFor(std::move(task));
        } catch (const CancellationError&) {
            return true;
        } catch (const SubscriptionError& error) {
            ADD_FAILURE() << error.message();
        }
        return false;
    }

    static test::TestCertificateAuthority* authority;
    // Each test gets a new server, so routes and counts start afresh.
    TlsTestServer server{*authority};
};

test::TestCertificateAuthority* SubscriptionFetcherTest::authority = nullptr;

TEST(SubscriptionAddress, RefusedForms) {
    // Covers a wrong or missing scheme, user info even when its name or password is blank, a
    // fragment even when nothing follows the #, ports outside 1 to 65535, a missing host,
    // whitespace inside the address, and percent signs without two hex digits after them.
    for (const char* text : {
             "http://sub.example/list",
             "ftp://sub.example/list",
             "//sub.example/list",
             "sub.example/list",
             "https://user@sub.example/list",
             "https://user:pw@sub.example/list",
             "https://@sub.example/list",
             "https://:pw@sub.example/list",
             "https://sub.example/list#top",
             "https://sub.example/list#",
             "https://sub.example:0/list",
             "https://sub.example:65536/list",
             "https:///list",
             "https://",
             "https://sub.example/a b",
             "https://sub.example/a\tb",
             "https://sub.example/%zz",
             "https://sub.example/%4",
             "https://sub.example/%",
             "",
             " \n ",
             "https://sub.example/\xE3\x80\x80x",
         }) {
        try {
            SubscriptionFetcher::validatedURL(text);
            // Reached only when validatedURL did not throw.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const SubscriptionError& error) {
            EXPECT_EQ(error.errorCase(), Case::invalidURL) << text;
            EXPECT_EQ(error.message(), "订阅地址无效，请使用 HTTPS 地址。");
        }
    }
}

TEST(SubscriptionAddress, AcceptedTextComesBackTrimmedButOtherwiseUnchanged) {
    // Whitespace is cut from both ends, including some outside ASCII; the three bytes trimmed from
    // the front here are refused inside an address above. Letter case, a bare ? and the escapes
    // stay as typed, and ports 1 and 65535 mark the ends of the accepted range.
    const std::pair<const char*, const char*> cases[] = {
        {"  https://sub.example/list?token=AbC&x=%2F \r\n", "https://sub.example/list?token=AbC&x=%2F"},
        {"HTTPS://Sub.Example/List", "HTTPS://Sub.Example/List"},
        {"https://sub.example:65535", "https://sub.example:65535"},
        {"https://sub.example:1/", "https://sub.example:1/"},
        {"\xE3\x80\x80https://[2001:db8::1]/a?\xE2\x80\xA8", "https://[2001:db8::1]/a?"},
        {"https://sub.example/list?", "https://sub.example/list?"},
        // Escapes need not spell UTF-8, in the path as in the query: the text is never decoded.
        {"https://example.com/caf%E9", "https://example.com/caf%E9"},
        {"https://example.com/%FF/list?q=%E9", "https://example.com/%FF/list?q=%E9"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(SubscriptionFetcher::validatedURL(text), expected) << text;
    }
}

TEST(SubscriptionRedirects, SameHostAndEffectivePortOverHttpsOnly) {
    const std::string origin = "https://sub.example/list";
    // Ports are compared after filling in the HTTPS default: the origin has none and counts as
    // 443, so :443 matches and :8443 does not. A subdomain is another host. The target must be
    // absolute here, so a relative one is refused.
    const std::pair<const char*, bool> cases[] = {
        {"https://sub.example/other?x=1", true},
        {"https://SUB.Example/other", true},
        {"https://sub.example:443/other", true},
        {"https://sub.example:8443/other", false},
        {"https://cdn.sub.example/other", false},
        {"http://sub.example/other", false},
        {"https://user@sub.example/other", false},
        {"https://sub.example/other#top", false},
        {"/relative", false},
        {"", false},
    };
    for (const auto& [target, allowed] : cases) {
        EXPECT_EQ(SubscriptionFetcher::allowsRedirect(origin, target), allowed) << target;
    }
    // The default port is filled in on the origin's side too, so a written 443 and a missing port
    // are the same.
    EXPECT_TRUE(SubscriptionFetcher::allowsRedirect("https://sub.example:443/list", "https://sub.example/x"));
    EXPECT_FALSE(
        SubscriptionFetcher::allowsRedirect("https://sub.example:8443/list", "https://sub.example/x"));
}

TEST(SubscriptionRedirects, PolicyFollowsFiveAndRemembersARefusal) {
    RedirectPolicy policy("https://sub.example/list");
    // Calls to follows use up the allowance: five pass, and the sixth is refused although its
    // target is as good as the others.
    for (int hop = 1; hop <= 5; ++hop)
        EXPECT_TRUE(policy.follows("https://sub.example/" + std::to_string(hop)));
    EXPECT_FALSE(policy.denied());
    EXPECT_FALSE(policy.follows("https://sub.example/6"));
    EXPECT_TRUE(policy.denied());

    // A redirect without a target is refused on the first call and remembered in the same way.
    RedirectPolicy missingTarget("https://sub.example/list");
    EXPECT_FALSE(missingTarget.follows(std::nullopt));
    EXPECT_TRUE(missingTarget.denied());
}

TEST_F(SubscriptionFetcherTest, SendsOneGetWithExactlyTheDownloadHeaders) {
    server.route("/list", respond::with(200, "ss://node", {{"Set-Cookie", "session=1"}}));
    EXPECT_EQ(fetch(server.url("/list?token=abc")), "ss://node");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/list?token=abc");
    EXPECT_EQ(requests[0].header("Accept"),
              "text/plain, application/yaml, text/yaml, application/octet-stream");
    EXPECT_EQ(requests[0].header("User-Agent"), "Pellux/0.2");
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "identity");
    EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(SubscriptionFetcherTest, CookiesSetDuringRedirectsAreNeverSentBack) {
    // Written by hand to put a cookie on the redirect itself. Its Path=/ covers /end, so a client
    // that kept cookies would send it with the second request.
    server.route("/start", [](const test::RecordedRequest&, test::Connection& connection) {
        connection.write(
            "HTTP/1.1 302 Found\r\nLocation: /end\r\nSet-Cookie: id=secret; Path=/\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
    });
    server.route("/end", respond::with(200, "done"));
    EXPECT_EQ(fetch(server.url("/start")), "done");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Cookie"), std::nullopt);
}

TEST_F(SubscriptionFetcherTest, FollowsFiveRedirectsAndRefusesTheSixth) {
    // Even hops answer 307 and odd ones 301, so both kinds are followed. The loop also gives /hop5
    // a redirect, which the next route call replaces.
    for (int hop = 0; hop < 6; ++hop) {
        server.route("/hop" + std::to_string(hop),
                     respond::redirect("/hop" + std::to_string(hop + 1), hop % 2 ? 301 : 307));
    }
    server.route("/hop5", respond::with(200, "five"));
    EXPECT_EQ(fetch(server.url("/hop0")), "five");
    // Five redirects make six requests, /hop0 to /hop5.
    EXPECT_EQ(server.requestCount(), 6u);

    server.route("/hop5", respond::redirect(server.url("/hop6"), 308));
    server.route("/hop6", respond::with(200, "six"));
    // The sixth redirect stays on the same host and port, so only the count can have refused it.
    // /hop6 would answer 200, so following it would show up as a success.
    EXPECT_EQ(failure(fetcher().fetch(server.url("/hop0"))), Case::redirect);
    EXPECT_EQ(server.requestCount(), 12u);  // the sixth redirect's target was never asked for
}

TEST_F(SubscriptionFetcherTest, RefusesRedirectsToAnotherHostPortOrScheme) {
    TlsTestServer other(*authority);
    other.route("/x", respond::with(200, "elsewhere"));
    // The target path exists on both servers, so a redirect followed by mistake would succeed and
    // be counted instead of failing for some other reason.
    server.route("/x", respond::with(200, "plain"));
    const std::string targets[] = {
        server.localhostUrl("/x"),  // another host name for the same machine
        other.url("/x"),            // same host, another port
        "http://127.0.0.1:" + std::to_string(server.port()) + "/x",
        "https://user@127.0.0.1:" + std::to_string(server.port()) + "/x",
    };
    for (const auto& target : targets) {
        server.route("/start", respond::redirect(target));
        EXPECT_EQ(failure(fetcher().fetch(server.url("/start"))), Case::redirect) << target;
    }
    EXPECT_EQ(other.requestCount(), 0u);
    // The plain HTTP and user info targets point back at this server's own port, so its own record
    // has to be checked as well.
    for (const auto& request : server.requests()) EXPECT_EQ(request.path, "/start");
}

TEST_F(SubscriptionFetcherTest, FollowsARedirectThatOnlyChangesTheHostsCase) {
    // Host names are compared without regard to case, in a real transfer as in allowsRedirect.
    server.route("/start", respond::redirect("https://LocalHost:" + std::to_string(server.port()) + "/end"));
    server.route("/end", respond::with(200, "same host"));
    EXPECT_EQ(fetch(server.localhostUrl("/start")), "same host");
}

TEST_F(SubscriptionFetcherTest, StatusesOutside2xxAreInvalidResponses) {
    // 204 lies within 2xx, so an empty body is a valid result and not an error.
    server.route("/empty", respond::with(204));
    EXPECT_EQ(fetch(server.url("/empty")), QByteArray());
    for (int status : {304, 401, 403, 404, 500}) {
        server.route("/status", respond::with(status, "refused"));
        EXPECT_EQ(failure(fetcher().fetch(server.url("/status"))), Case::invalidResponse) << status;
    }
    // A 302 that names no target counts as a bad response, not as a refused redirect.
    server.route("/status", respond::with(302, "no location"));
    EXPECT_EQ(failure(fetcher().fetch(server.url("/status"))), Case::invalidResponse);
}

TEST_F(SubscriptionFetcherTest, BodyOfExactlyTheLimitPassesOneByteMoreIsTooLarge) {
    const std::int64_t limit = SubscriptionFetcher::subscriptionLimit;
    const std::string exact(static_cast<std::size_t>(limit), 'a');
    const std::string over = exact + "b";
    // The limit has to hold on two roads: with a declared length the size is known before the
    // body, while a chunked body has to be counted as it arrives.
    server.route("/declared", respond::with(200, exact));
    server.route("/chunked", respond::chunked(exact, 10'000));
    EXPECT_EQ(fetch(server.url("/declared")).size(), limit);
    EXPECT_EQ(fetch(server.url("/chunked")).size(), limit);

    server.route("/declared", respond::with(200, over));
    server.route("/chunked", respond::chunked(over, 10'000));
    EXPECT_EQ(failure(fetcher().fetch(server.url("/declared"))), Case::tooLarge);
    EXPECT_EQ(failure(fetcher().fetch(server.url("/chunked"))), Case::tooLarge);
}

TEST_F(SubscriptionFetcherTest, DeclaredLengthOverTheLimitIsRefusedBeforeTheBody) {
    // The server never sends a body byte: only the declaration can have refused it.
    server.route("/big", respond::stall(SubscriptionFetcher::subscriptionLimit + 1, 10s));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failure(fetcher().fetch(server.url("/big"))), Case::tooLarge);
    // The server would stall for 10 s, so ending within 5 s shows that the fetcher did not wait
    // for the body.
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(SubscriptionFetcherTest, SmallLimitCountsAnUndeclaredBodyWhileStreaming) {
    server.route("/list", respond::chunked(std::string(100, 'x'), 7));
    // The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99. As no length is
    // declared, only counting can tell.
    EXPECT_EQ(fetch(server.url("/list"), fetcher(100)).size(), 100);
    EXPECT_EQ(failure(fetcher(99).fetch(server.url("/list"))), Case::tooLarge);
}

TEST_F(SubscriptionFetcherTest, TransportFailuresAreNetworkErrors) {
    // Declares 100 bytes but sends 50: a body cut short must be an error, not a shorter list.
    server.route("/short", respond::wrongLength(100, std::string(50, 'x')));
    EXPECT_EQ(failure(fetcher().fetch(server.url("/short"))), Case::network);

    // No CA of ours trusted: the TLS handshake fails.
    server.route("/list", respond::with(200, "x"));
    EXPECT_EQ(failure(SubscriptionFetcher(1000).fetch(server.url("/list"))), Case::network);

    int closedPort = 0;
    {
        // Borrows a port the system just handed out. Once the inner scope ends the server is gone,
        // so connecting to that port fails.
        TlsTestServer gone(*authority);
        closedPort = gone.port();
    }
    EXPECT_EQ(failure(fetcher().fetch("https://127.0.0.1:" + std::to_string(closedPort) + "/list")),
              Case::network);
}

TEST_F(SubscriptionFetcherTest, IdleAndWholeTimeLimitsAreNetworkErrorsNotCancellation) {
    server.route("/stall", respond::stall(10, 5s));
    QElapsedTimer clock;
    clock.start();
    // The whole limit of 10 s is far away and the server stalls for 5 s, so an end within 3 s can
    // only come from the 300 ms idle limit.
    EXPECT_EQ(failure(fetcher(1000, 300ms, 10s).fetch(server.url("/stall"))), Case::network);
    EXPECT_LT(clock.elapsed(), 3000);

    // Steady progress keeps the idle limit quiet (the body would arrive whole after 2 s);
    // the whole limit still ends it.
    server.route("/slow", respond::slow(std::string(20, 'x'), 20, 100ms));
    // Pieces come every 100 ms, well inside the 1 s idle limit, so the 600 ms whole limit is what
    // ends this one. With 10 s allowed, the same body arrives complete in the next line.
    EXPECT_EQ(failure(fetcher(1000, 1s, 600ms).fetch(server.url("/slow"))), Case::network);
    EXPECT_EQ(fetch(server.url("/slow"), fetcher(1000, 1s, 10s)).size(), 20);
}

TEST_F(SubscriptionFetcherTest, CancellingWhileTheBodyStreamsIsCancellationAtOnce) {
    server.route("/slow", respond::slow(std::string(50, 'x'), 50, 100ms));
    CancellationToken token;
    // The timer fires from the event loop that runs while the test waits for the task. The lambda
    // holds a copy of the token, and copies share their state: cancelling the copy cancels the
    // download and shows on the original below.
    QTimer::singleShot(300, [token] { token.cancel(); });
    // Uncancelled, the body would arrive whole after 5 s.
    EXPECT_TRUE(cancelled(fetcher().fetch(server.url("/slow"), token)));
    EXPECT_TRUE(token.isCancelled());
}

TEST_F(SubscriptionFetcherTest, CancellingFromAnotherThreadAbortsTheTransfer) {
    server.route("/stall", respond::stall(10, 10s));
    CancellationToken token;
    std::thread canceller([token] {
        std::this_thread::sleep_for(200ms);
        token.cancel();
    });
    QElapsedTimer clock;
    clock.start();
    // An EXPECT rather than an ASSERT, so a failure still reaches the join below; destroying a
    // std::thread that is still joinable would terminate the program.
    EXPECT_TRUE(cancelled(fetcher().fetch(server.url("/stall"), token)));
    // Cancelled after 200 ms against a 10 s stall: the call from the other thread has to wake the
    // waiting transfer, not just be noticed when data next arrives.
    EXPECT_LT(clock.elapsed(), 3000);
    canceller.join();
}

TEST_F(SubscriptionFetcherTest, ARefusedAddressIsNeverContacted) {
    server.route("/list", respond::with(200, "x"));
    const std::string port = std::to_string(server.port());
    for (const std::string& address :
         {"http://127.0.0.1:" + port + "/list", "https://user@127.0.0.1:" + port + "/list",
          "https://127.0.0.1:" + port + "/list#x"}) {
        EXPECT_EQ(failure(fetcher().fetch(address)), Case::invalidURL) << address;
    }
    // Counts connections, not requests, so even a handshake without a request would show. The
    // addresses lead to a live server, so a contact would be seen.
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(SubscriptionFetcherTest, AnAlreadyCancelledTokenSendsNothing) {
    server.route("/list", respond::with(200, "x"));
    CancellationToken token;
    token.cancel();
    EXPECT_TRUE(cancelled(fetcher().fetch(server.url("/list"), token)));
    // Cancellation is checked before the address: even a bad one is just cancelled.
    EXPECT_TRUE(cancelled(fetcher().fetch("http://bad", token)));
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(SubscriptionFetcherTest, TheTaskOutlivesTheFetcherThatStartedIt) {
    server.route("/slow", respond::slow("abc", 3, 50ms));
    // The fetcher is a temporary, destroyed at the end of this statement while the body still
    // needs about 150 ms to arrive. The task therefore must not refer back to the fetcher's
    // members; it needs its own copy of the limit and the settings.
    QCoro::Task<QByteArray> task = fetcher().fetch(server.url("/slow"));
    EXPECT_EQ(test::waitFor(std::move(task)), "abc");
}

}  // namespace
}  // namespace tavorin
