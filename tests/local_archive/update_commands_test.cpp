// The two update commands against a local HTTPS update host, with packages
// signed at test time by the minisign tool and a stand-in for the privilege
// prompt that records what it was asked to install.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/update_flow.h"
#include "config/updater_config.h"
#include "test_archive.h"
#include "test_content.h"
#include "test_files.h"
#include "updater/deb_installer.h"
#include "updater/minisign_tool.h"
#include "util/base64.h"

namespace orbilux {
namespace {

using testing::ArchiveResponse;
using testing::MinisignTool;
using testing::TestArchive;

// Host name of the update server. client() routes its port 443 to the local test server.
constexpr const char* HOST = "updates.orbilux.test";
// Path of the update check and the platform key as the test helpers build them for this machine.
const std::string CHECK_PATH = testing::update_check_path();
const std::string PLATFORM = testing::update_platform_key();

// AppHandle that records emitted events, exit codes and restart counts. A restart is how a
// successful install shows up, since that install sends no reply.
class FakeApp : public AppHandle {
 public:
  bool emit(std::string_view event, std::string payload) override {
    // emit locks mu while it appends. The tests read events only after a command has returned.
    std::lock_guard<std::mutex> lock(mu);
    events.emplace_back(std::string(event), std::move(payload));
    return true;
  }
  void show_main_window() override {}
  void send_window_event(WindowEvent) override {}
  void exit(int code) override { exits.push_back(code); }
  void restart(RestartFailed) override { ++restarts; }

  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<int> exits;
  int restarts = 0;
};

// One command reply: ok means the command resolved, false that it rejected. json is the reply
// payload text.
struct Reply {
  bool ok = false;
  std::string json;
};

class UpdateCommandsTest : public ::testing::Test {
 protected:
  // Two signing keys are made once for the whole suite. "release" is the key the updater trusts;
  // "other" is used for the wrong-key case.
  static void SetUpTestSuite() {
    keys_folder_ = std::make_unique<testing::TempDir>();
    keys_dir_ = keys_folder_->path();
    key_ = std::make_unique<MinisignTool>(keys_dir_, "release");
    other_ = std::make_unique<MinisignTool>(keys_dir_, "other");
  }
  static void TearDownTestSuite() {
    key_.reset();
    other_.reset();
    keys_folder_.reset();
  }

  void SetUp() override {
    folder_ = std::make_unique<testing::TempDir>();
    dir_ = folder_->path();
    std::filesystem::create_directories(dir_ / "tmp");
    // The local server answers for HOST, so requests to HOST reach it.
    archive_ = std::make_unique<TestArchive>(dir_, std::vector<std::string>{HOST});
    // A package big enough to arrive in several pieces.
    package_ = "!<arch>\ndebian-binary   ";
    for (std::uint32_t i = 0; package_.size() < 300000; ++i) package_ += static_cast<char>((i * 7919u) >> 3);

    // The stand-in for pkexec: records its arguments, the package's mode and bytes.
    stand_in_ = dir_ / "pkexec-stand-in";
    // The script exits 0 by default, so the install succeeds.
    write_stand_in(0);
    // The endpoint template carries all three placeholders the updater fills in.
    config_.endpoints = {std::string("https://") + HOST +
                         "/api/updater/{{target}}/{{arch}}/{{current_version}}"};
    // Only packages signed with the release key pass verification.
    config_.pubkey = key_->pubkey_base64();
  }
  void TearDown() override {
    archive_.reset();
    folder_.reset();
  }

  // Writes the script at stand_in_. It records each argument on its own line in "args", the octal
  // mode of the last argument (the package path) in "mode", copies that file to "installed" and
  // exits with exit_code. Mode 0700 lets it run.
  void write_stand_in(int exit_code) {
    testing::write_file(
        stand_in_, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; last=\"$a\"; done > '" +
                       (dir_ / "args").string() + "'\nstat -c %a \"$last\" > '" + (dir_ / "mode").string() +
                       "'\ncp \"$last\" '" + (dir_ / "installed").string() + "'\nexit " +
                       std::to_string(exit_code) + "\n");
    ::chmod(stand_in_.c_str(), 0700);
  }

  // The facility's client settings, trusting and reaching the local host.
  HttpClientConfig client() const {
    HttpClientConfig config = updater_client_config();
    config.extra_ca_file = archive_->client_config().extra_ca_file;
    config.connect_to = {std::string(HOST) + ":443:127.0.0.1:" + std::to_string(archive_->port())};
    return config;
  }

  // Builds the environment for one command. The installer factory captures its values by copy, so
  // it stays valid after this function returns.
  UpdateEnvironment env(const std::string& bundle_type = "deb") {
    UpdateEnvironment e;
    e.settings.config = config_;
    e.settings.current_version = "1.0.0";
    e.settings.bundle_type = bundle_type;
    e.settings.client = client();
    const std::string stand_in = stand_in_.string();
    const std::filesystem::path tmp = dir_ / "tmp";
    e.make_installer = [bundle_type, stand_in, tmp] {
      DebInstallerSettings s;
      s.bundle_type = bundle_type;
      s.privilege_program = stand_in;
      s.temp_parent = tmp;
      return make_deb_installer(std::move(s));
    };
    return e;
  }

  // Runs one command synchronously and keeps its reply. nullopt means the command never replied,
  // which is what a successful install does. A second reply fails the test.
  std::optional<Reply> call(bool install, const UpdateEnvironment& e) {
    std::optional<Reply> reply;
    CommandCall c;
    c.name = install ? "install_update" : "check_for_update";
    c.reply = [&](bool ok, std::string json) {
      EXPECT_FALSE(reply.has_value()) << "replied twice";
      reply = Reply{ok, std::move(json)};
    };
    if (install) {
      run_install_update(app_, c, e);
    } else {
      run_check_for_update(app_, c, e);
    }
    return reply;
  }
  std::optional<Reply> check() { return call(false, env()); }
  std::optional<Reply> install(const std::string& bundle_type = "deb") {
    return call(true, env(bundle_type));
  }

  static std::string url(const std::string& path) { return std::string("https://") + HOST + path; }

  // Serves a description offering `version` with the package at /pkg.deb.
  void offer(const std::string& version, const std::string& signature, const std::string& extra = "") {
    nlohmann::json d = {{"version", version},
                        {"notes", "Release notes"},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"url", url("/pkg.deb")},
                        {"signature", signature}};
    std::string body = d.dump();
    // dump() ends with the object's closing brace. Dropping that brace and appending "," + extra +
    // "}" splices extra in as more members, so extra must be a valid "key":value fragment.
    if (!extra.empty()) body = body.substr(0, body.size() - 1) + "," + extra + "}";
    archive_->set(CHECK_PATH, ArchiveResponse::ok(body, "application/json"));
  }
  // With send_length false, no Content-Length is sent and the progress events carry a null total.
  void serve_package(const std::string& bytes, bool send_length = true) {
    ArchiveResponse r = ArchiveResponse::ok(bytes, "application/octet-stream");
    r.send_length = send_length;
    archive_->set("/pkg.deb", r);
  }

  // A rejection's payload is the error text encoded as a JSON string.
  static Reply rejection(const std::string& text) { return {false, nlohmann::json(text).dump()}; }

  // Every event emitted during these commands must be update-progress; each payload is parsed as
  // JSON.
  std::vector<nlohmann::json> progress() {
    std::vector<nlohmann::json> out;
    for (const auto& [name, payload] : app_.events) {
      EXPECT_EQ(name, "update-progress");
      out.push_back(nlohmann::json::parse(payload));
    }
    return out;
  }

  // The script creates "args" first, so that file exists only once the install step has run.
  bool stand_in_ran() const { return std::filesystem::exists(dir_ / "args"); }

  static inline std::unique_ptr<testing::TempDir> keys_folder_;
  static inline std::filesystem::path keys_dir_;
  static inline std::unique_ptr<MinisignTool> key_, other_;
  std::unique_ptr<testing::TempDir> folder_;
  std::filesystem::path dir_, stand_in_;
  std::unique_ptr<TestArchive> archive_;
  std::string package_;
  FakeApp app_;
  UpdaterConfig config_;
};

// Lets EXPECT_EQ compare replies and print them readably.
bool operator==(const Reply& a, const Reply& b) { return a.ok == b.ok && a.json == b.json; }
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok ? "resolve " : "reject ") << r.json; }

TEST_F(UpdateCommandsTest, CheckAsksWithTheFacilitysHeadersAndRepliesByVersion) {
  struct Case {
    const char* offered;
    const char* reply;
  };
  // Equal, v-prefixed, older and prerelease-of-1.0.0 offers all resolve to null. Newer offers,
  // including a newer prerelease, resolve with the version and its leading v removed.
  const Case cases[] = {
      {"1.0.0", "null"},
      {"v1.0.0", "null"},
      {"0.9.9", "null"},
      {"1.0.0-rc.1", "null"},
      {"1.0.1-beta.1", R"({"version":"1.0.1-beta.1","notes":"Release notes"})"},
      {"v2.0.0", R"({"version":"2.0.0","notes":"Release notes"})"},
  };
  for (const auto& c : cases) {
    offer(c.offered, "c2ln");
    EXPECT_EQ(check(), (Reply{true, c.reply})) << c.offered;
  }
  // The first request must carry the expected request line, a JSON Accept header, a User-Agent
  // with the running version and the HOST header.
  const auto heads = archive_->request_heads();
  ASSERT_FALSE(heads.empty());
  EXPECT_EQ(heads[0].rfind(std::string("GET ") + CHECK_PATH + " HTTP/1.1\r\n", 0), 0u) << heads[0];
  EXPECT_NE(heads[0].find("\r\nAccept: application/json"), std::string::npos) << heads[0];
  EXPECT_NE(heads[0].find("\r\nUser-Agent: orbilux-updater/1.0.0"), std::string::npos) << heads[0];
  EXPECT_NE(heads[0].find(std::string("\r\nHost: ") + HOST), std::string::npos) << heads[0];
  // A check emits no progress events.
  EXPECT_TRUE(app_.events.empty());

  // Without notes, "notes" is null; 204 means no update.
  archive_->set(CHECK_PATH,
                ArchiveResponse::ok(R"({"version":"1.1.0","url":")" + url("/p") + R"(","signature":"s"})"));
  // Without notes the reply has "notes": null, and a 204 answer resolves as no update.
  EXPECT_EQ(check(), (Reply{true, R"({"version":"1.1.0","notes":null})"}));
  archive_->set(CHECK_PATH, ArchiveResponse::with_status(204));
  EXPECT_EQ(check(), (Reply{true, "null"}));
}

// The program's environment, made once at start-up from the built-in update
// settings and the running version, is what the page's check asks with.
TEST_F(UpdateCommandsTest, ProgramEnvironmentAsksWithTheGivenSettingsAndVersion) {
  config_.endpoints = {url("/given/{{current_version}}")};
  // The program environment is built for version 2.5.0, so the endpoint becomes /given/2.5.0.
  const UpdateEnvironment program = default_update_environment(config_, "2.5.0", client(), dir_ / "tmp");
  const auto check_with = [&] {
    std::optional<Reply> reply;
    CommandCall c;
    c.name = "check_for_update";
    c.reply = [&](bool ok, std::string json) { reply = Reply{ok, std::move(json)}; };
    // check_for_update takes a shared_ptr. The no-op deleter keeps it from freeing app_, which the
    // fixture owns.
    check_for_update(std::shared_ptr<AppHandle>(&app_, [](AppHandle*) {}), c, program);
    return reply;
  };
  const std::string offer_2_0 = R"({"version":"2.0.0","url":")" + url("/p") + R"(","signature":"s"})";
  const std::string offer_3_0 = R"({"version":"3.0.0","url":")" + url("/p") + R"(","signature":"s"})";
  archive_->set("/given/2.5.0", ArchiveResponse::ok(offer_2_0));
  // 2.0.0 is below the running 2.5.0, so the reply is null; 3.0.0 is offered as an update.
  EXPECT_EQ(check_with(), (Reply{true, "null"}));
  archive_->set("/given/2.5.0", ArchiveResponse::ok(offer_3_0));
  EXPECT_EQ(check_with(), (Reply{true, R"({"version":"3.0.0","notes":null})"}));
  EXPECT_EQ(archive_->requests(), (std::vector<std::string>{"/given/2.5.0", "/given/2.5.0"}));
}

TEST_F(UpdateCommandsTest, CheckFailuresRejectWithTheirTexts) {
  struct Case {
    const char* name;
    ArchiveResponse response;
    std::string text;
    bool prefix;
  };
  const std::string request_url = url(CHECK_PATH);
  // A chunked body that keeps sending filler without end after an unfinished JSON string. The
  // client is expected to end it with a body error.
  ArchiveResponse endless = ArchiveResponse::ok(R"({"version":"2.0.0","notes":")");
  endless.chunked = true;
  endless.filler_bytes = UINT64_MAX;
  const std::string plain = "http://" + std::string(HOST) + "/pkg.deb";
  const Case cases[] = {
      {"not found", ArchiveResponse::with_status(404), "Could not fetch a valid release JSON from the remote",
       false},
      {"server error", ArchiveResponse::with_status(500, "{}"),
       "Could not fetch a valid release JSON from the remote", false},
      {"not JSON", ArchiveResponse::ok("<html>"),
       "error decoding response body for url (" + request_url + ")", true},
      {"no version", ArchiveResponse::ok(R"({"url":"https://x.test/","signature":"s"})"),
       "missing field `version`", false},
      {"bad version", ArchiveResponse::ok(R"({"version":"2.0","url":"https://x.test/","signature":"s"})"), "",
       true},
      {"no url", ArchiveResponse::ok(R"({"version":"2.0.0","signature":"s"})"),
       "the `url` field was not set on the updater response", false},
      {"no signature", ArchiveResponse::ok(R"({"version":"2.0.0","url":"https://x.test/"})"),
       "the `signature` field was not set on the updater response", false},
      {"endless", endless, "request or response body error for url (" + request_url + ")", false},
      {"package over http",
       ArchiveResponse::ok(R"({"version":"2.0.0","url":")" + plain + R"(","signature":"s"})"),
       "invalid value for `url`: the package address must use https", false},
      {"platform package over http",
       ArchiveResponse::ok(R"({"version":"2.0.0","platforms":{")" + PLATFORM + R"(":{"url":"HTTP://)" +
                           std::string(HOST) + R"(/pkg.deb","signature":"s"}}})"),
       "invalid value for `url`: the package address must use https", false},
      {"bad pub_date",
       ArchiveResponse::ok(
           R"({"version":"2.0.0","url":"https://x.test/","signature":"s","pub_date":"2026-13-01T00:00:00Z"})"),
       "invalid value for `pub_date`: ", true},
      {"neither platform",
       ArchiveResponse::ok(
           R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://x.test/","signature":"s"}}})"),
       "None of the fallback platforms `[\"" + PLATFORM + "-deb\", \"" + PLATFORM +
           "\"]` were found in the response `platforms` object",
       false},
  };
  // Each bad answer is tried with both commands, since install also checks first. Prefix cases
  // check only how the text starts and that more follows; "bad version" has an empty prefix, so
  // any non-empty text passes.
  for (const auto& c : cases) {
    archive_->set(CHECK_PATH, c.response);
    for (bool install_call : {false, true}) {
      auto reply = call(install_call, env());
      ASSERT_TRUE(reply.has_value()) << c.name;
      EXPECT_FALSE(reply->ok) << c.name;
      const std::string text = nlohmann::json::parse(reply->json).get<std::string>();
      if (c.prefix) {
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.name << ": " << text;
        EXPECT_GT(text.size(), c.text.size()) << c.name;
      } else {
        EXPECT_EQ(text, c.text) << c.name;
      }
    }
  }
  // A connection that fails before the answer.
  ArchiveResponse reset;
  // The server drops the connection before sending any response head.
  reset.reset_before_head = true;
  archive_->set(CHECK_PATH, reset);
  EXPECT_EQ(check(), rejection("error sending request for url (" + request_url + ")"));

  // No endpoint, or one that is no address after the replacements: nothing is requested.
  archive_->clear_requests();
  config_.endpoints.clear();
  EXPECT_EQ(check(), rejection("Updater does not have any endpoints set."));
  // After replacement, "{{target}}:/x" is not a usable address. The check rejects without making
  // any request, emitting any event or running the install.
  config_.endpoints = {"{{target}}:/x"};
  auto bad = check();
  ASSERT_TRUE(bad.has_value());
  EXPECT_FALSE(bad->ok);
  EXPECT_TRUE(archive_->requests().empty());
  EXPECT_TRUE(app_.events.empty());
  EXPECT_FALSE(stand_in_ran());
}

TEST_F(UpdateCommandsTest, InstallDownloadsVerifiesInstallsAndRestarts) {
  // Both platform keys: the one with the package type wins. Prehashed signature.
  const std::string platforms = R"("platforms":{")" + PLATFORM + R"(":{"url":")" + url("/wrong.deb") +
                                R"(","signature":"x"},")" + PLATFORM + R"(-deb":{"url":")" + url("/pkg.deb") +
                                R"(","signature":")" + key_->sign(package_, "timestamp:1\tversion:2.0.0") +
                                "\"}}";
  offer("2.0.0", "unused", platforms);
  serve_package(package_);
  auto reply = install();
  // A successful install never replies; it restarts the app once.
  EXPECT_FALSE(reply.has_value()) << "a successful install does not reply";
  EXPECT_EQ(app_.restarts, 1);
  EXPECT_EQ(archive_->request_count("/wrong.deb"), 0u);

  // The stand-in got the package manager's command and a private, non-executable copy.
  const std::string args = testing::read_file(dir_ / "args");
  // The install command must be apt-get install -y with a path inside a fresh orbilux-update-
  // folder under tmp, ending in orbilux-update.deb.
  const std::string expected_prefix =
      "/usr/bin/apt-get\ninstall\n-y\n" + (dir_ / "tmp").string() + "/orbilux-update-";
  EXPECT_EQ(args.rfind(expected_prefix, 0), 0u) << args;
  EXPECT_NE(args.find("/orbilux-update.deb\n"), std::string::npos) << args;
  // The copy given to the installer has mode 600: readable and writable by the owner only, not
  // executable.
  EXPECT_EQ(testing::read_file(dir_ / "mode"), "600\n");
  EXPECT_EQ(testing::read_file(dir_ / "installed"), package_);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp")) << "the private folder is removed afterwards";

  // Progress: one event per piece, growing, the total announced on each.
  auto events = progress();
  // A 300000-byte body arrives in more than one piece. Each event reports the full total and a
  // strictly growing downloaded count that ends at the package size.
  ASSERT_GE(events.size(), 2u);
  std::uint64_t last = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e["total"], package_.size());
    EXPECT_GT(e["downloaded"].get<std::uint64_t>(), last);
    last = e["downloaded"].get<std::uint64_t>();
  }
  EXPECT_EQ(last, package_.size());
  const auto heads = archive_->request_heads();
  ASSERT_FALSE(heads.empty());
  // The last request is the package download, sent with an octet-stream Accept header and the same
  // User-Agent.
  EXPECT_EQ(heads.back().rfind("GET /pkg.deb HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(heads.back().find("\r\nAccept: application/octet-stream"), std::string::npos);
  EXPECT_NE(heads.back().find("\r\nUser-Agent: orbilux-updater/1.0.0"), std::string::npos);
}

TEST_F(UpdateCommandsTest, LegacySignatureAndPlainPlatformKeyWithoutContentLength) {
  // The signature is made with sign's third argument set to true. Only the plain platform key is
  // offered, so it is used, and the package is sent without Content-Length.
  const std::string platforms = R"("platforms":{")" + PLATFORM + R"(":{"url":")" + url("/pkg.deb") +
                                R"(","signature":")" + key_->sign(package_, "", true) + "\"}}";
  offer("v1.2.0", "unused", platforms);
  serve_package(package_, false);
  EXPECT_FALSE(install().has_value());
  EXPECT_EQ(app_.restarts, 1);
  EXPECT_EQ(testing::read_file(dir_ / "installed"), package_);
  auto events = progress();
  ASSERT_GE(events.size(), 2u);
  std::uint64_t last = 0;
  for (const auto& e : events) {
    // With no Content-Length, every event's total is null, while downloaded still grows to the
    // full size.
    EXPECT_TRUE(e["total"].is_null());
    EXPECT_GT(e["downloaded"].get<std::uint64_t>(), last);
    last = e["downloaded"].get<std::uint64_t>();
  }
  EXPECT_EQ(last, package_.size());
}

TEST_F(UpdateCommandsTest, ContentLengthWithPlusSignIsTheTotal) {
  offer("2.0.0", key_->sign(package_));
  ArchiveResponse r = ArchiveResponse::ok(package_, "application/octet-stream");
  r.send_length = false;
  // The length is sent as "+300000", and the test expects that number to be taken as the total.
  r.headers = {{"Content-Length", "+" + std::to_string(package_.size())}};
  archive_->set("/pkg.deb", r);
  EXPECT_FALSE(install().has_value());
  auto events = progress();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["total"], package_.size());
}

TEST_F(UpdateCommandsTest, InstallFailuresRejectAndStartNothing) {
  std::string flipped = package_;
  // XOR with 0x20 changes one bit of byte 1000, enough to break the signature.
  flipped[1000] ^= 0x20;
  const std::string good_sig_file = key_->sign_file(package_, "version:2.0.0");
  std::string tampered = good_sig_file;
  // "version:2.0.0" is 13 characters long. Replacing it with "version:2.0.1" alters the signed
  // trusted comment without re-signing.
  tampered.replace(tampered.find("version:2.0.0"), 13, "version:2.0.1");
  struct Case {
    const char* name;
    std::string signature;
    std::string served;
    std::string text;
    bool downloads_all = true;  // the last progress event has the whole package
  };
  const Case cases[] = {
      {"other key", other_->sign(package_), package_,
       "The signature was created with a different key than the one provided"},
      {"flipped byte", key_->sign(package_), flipped, "The signature verification failed"},
      {"tampered trusted comment", base64_encode(tampered), package_, "The signature verification failed"},
      {"version mismatch", key_->sign(package_, "timestamp:5\tversion:2.0.1"), package_,
       "The update was signed for version 2.0.1 but the update endpoint announced version 2.0.0. The "
       "endpoint "
       "response may have been tampered with to force installing a different release."},
      {"signature not base64", "not base64!", package_, "Invalid symbol 32, offset 3."},
      {"signature garbage", base64_encode("hello"), package_, "Invalid encoding in minisign data"},
      {"not a Debian package", key_->sign("MZ not a deb"), "MZ not a deb", "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    app_.events.clear();
    offer("2.0.0", c.signature);
    serve_package(c.served);
    auto reply = install();
    ASSERT_TRUE(reply.has_value()) << c.name;
    EXPECT_EQ(*reply, rejection(c.text)) << c.name;
    auto events = progress();
    ASSERT_FALSE(events.empty()) << c.name;
    // Each case downloads the whole served body before it is rejected, so the last event's
    // downloaded count equals the served size and no install is started.
    EXPECT_EQ(events.back()["downloaded"], c.served.size()) << c.name;
    EXPECT_EQ(app_.restarts, 0) << c.name;
    EXPECT_FALSE(stand_in_ran()) << c.name;
  }
}

TEST_F(UpdateCommandsTest, DownloadFailuresRejectWithTheirTexts) {
  offer("2.0.0", key_->sign(package_));
  struct Case {
    const char* name;
    ArchiveResponse response;
    std::string text;
  };
  ArchiveResponse cut = ArchiveResponse::ok(package_, "application/octet-stream");
  // The body stops after 100000 of its 300000 bytes.
  cut.cut_after = 100000;
  const Case cases[] = {
      {"404", ArchiveResponse::with_status(404, "gone"),
       "`Download request failed with status: 404 Not Found`"},
      {"599", ArchiveResponse::with_status(599),
       "`Download request failed with status: 599 <unknown status code>`"},
      {"cut short", cut, "request or response body error for url (" + url("/pkg.deb") + ")"},
  };
  for (const auto& c : cases) {
    archive_->set("/pkg.deb", c.response);
    EXPECT_EQ(install(), rejection(c.text)) << c.name;
  }
  EXPECT_EQ(app_.restarts, 0);
  EXPECT_FALSE(stand_in_ran());
}

// A host that goes silent, or points a request at plain http: the call ends
// with the client's text, whether it was the check or the package download.
TEST_F(UpdateCommandsTest, StalledOrDowngradedRequestsRejectWithTheirTexts) {
  const std::string plain = "http://127.0.0.1:" + std::to_string(archive_->port());
  ArchiveResponse silent = ArchiveResponse::ok("{}", "application/json");
  // The server sends nothing for ten minutes. The one-second stall_timeout set per call is meant
  // to end the request first.
  silent.stall = std::chrono::minutes(10);
  ArchiveResponse check_to_http = ArchiveResponse::with_status(302);
  check_to_http.headers = {{"Location", plain + CHECK_PATH}};
  ArchiveResponse package_stops = ArchiveResponse::ok(package_, "application/octet-stream");
  // The package stops halfway and then stalls, so the download fails with a body error after
  // partial progress.
  package_stops.cut_after = package_.size() / 2;
  package_stops.cut = ArchiveResponse::Cut::Stall;
  package_stops.stall = std::chrono::minutes(10);
  ArchiveResponse package_to_http = ArchiveResponse::with_status(301);
  package_to_http.headers = {{"Location", plain + "/pkg.deb"}};
  struct Case {
    const char* name;
    std::optional<ArchiveResponse> check;  // nullopt: an offer of 2.0.0
    std::optional<ArchiveResponse> package;
    bool install_only;
    std::string text;
  };
  const Case cases[] = {
      {"check stalls", silent, std::nullopt, false,
       "error sending request for url (" + url(CHECK_PATH) + ")"},
      {"check redirected to http", check_to_http, std::nullopt, false,
       "error following redirect for url (" + url(CHECK_PATH) + ")"},
      {"package stalls", std::nullopt, package_stops, true,
       "request or response body error for url (" + url("/pkg.deb") + ")"},
      {"package redirected to http", std::nullopt, package_to_http, true,
       "error following redirect for url (" + url("/pkg.deb") + ")"},
  };
  for (const auto& c : cases) {
    if (c.check) {
      archive_->set(CHECK_PATH, *c.check);
    } else {
      offer("2.0.0", key_->sign(package_));
    }
    if (c.package) archive_->set("/pkg.deb", *c.package);
    for (bool install_call : {false, true}) {
      // The package cases apply only to install, since a check never downloads the package.
      if (c.install_only && !install_call) continue;
      UpdateEnvironment e = env();
      e.settings.client.stall_timeout = std::chrono::seconds(1);
      EXPECT_EQ(call(install_call, e), rejection(c.text)) << c.name;
    }
  }
  EXPECT_EQ(app_.restarts, 0);
  EXPECT_FALSE(stand_in_ran());
}

// Hosts that keep sending above the stall limit: the check ends at the
// client's deadline and the package download at its own, each with the
// client's text; a package announced above the cap is refused at its head.
// The deadlines leave a loaded machine's handshake (under the sanitizers) time
// to finish, so that what ends each request is the trickling body.
TEST_F(UpdateCommandsTest, TricklingOrOversizedAnswersRejectAtTheirLimits) {
  // 8 MiB sent at 2000 bytes per second would take about 4194 s. The 3 s total timeout ends both
  // the check and the install's check.
  ArchiveResponse trickle = ArchiveResponse::ok(std::string(8u << 20, ' '), "application/json");
  trickle.bytes_per_second = 2000;
  archive_->set(CHECK_PATH, trickle);
  UpdateEnvironment e = env();
  e.settings.client.total_timeout = std::chrono::seconds(3);
  for (bool install_call : {false, true}) {
    EXPECT_EQ(call(install_call, e),
              rejection("request or response body error for url (" + url(CHECK_PATH) + ")"));
  }

  offer("2.0.0", key_->sign(package_));
  ArchiveResponse slow_package = ArchiveResponse::ok(package_, "application/octet-stream");
  // 300000 bytes at 20000 bytes per second take 15 s, so the 3 s package deadline ends the
  // download after some progress.
  slow_package.bytes_per_second = 20000;
  archive_->set("/pkg.deb", slow_package);
  e = env();
  e.settings.package_deadline = std::chrono::seconds(3);
  EXPECT_EQ(call(true, e), rejection("request or response body error for url (" + url("/pkg.deb") + ")"));
  EXPECT_FALSE(progress().empty());

  app_.events.clear();
  ArchiveResponse huge;
  // The head announces one byte more than MAX_PACKAGE_BYTES. The install refuses before reading
  // the body, so no progress event is emitted.
  huge.announced_length = MAX_PACKAGE_BYTES + 1;
  archive_->set("/pkg.deb", huge);
  EXPECT_EQ(install(), rejection("The update package is larger than 1024 MiB and was not downloaded"));
  EXPECT_TRUE(app_.events.empty());
  EXPECT_EQ(app_.restarts, 0);
  EXPECT_FALSE(stand_in_ran());
}

TEST_F(UpdateCommandsTest, NothingOfferedOrNotInstallableDownloadsNothing) {
  serve_package(package_);
  archive_->set(CHECK_PATH, ArchiveResponse::with_status(204));
  // A 204 answer, or an offer of the running version, makes install resolve null without fetching
  // the package.
  EXPECT_EQ(install(), (Reply{true, "null"}));
  offer("1.0.0", key_->sign(package_));
  EXPECT_EQ(install(), (Reply{true, "null"}));
  // A copy not installed from the package refuses, before downloading.
  offer("2.0.0", key_->sign(package_));
  // Bundle type "unknown" is refused with NOT_FROM_PACKAGE_TEXT before any download.
  EXPECT_EQ(install("unknown"), rejection(NOT_FROM_PACKAGE_TEXT));
  EXPECT_EQ(archive_->request_count("/pkg.deb"), 0u);
  EXPECT_TRUE(app_.events.empty());
  EXPECT_EQ(app_.restarts, 0);
}

TEST_F(UpdateCommandsTest, EndpointsAreTriedInOrderRememberingTheLastBadDescription) {
  const std::string good = R"({"version":"3.0.0","url":")" + url("/p") + R"(","signature":"s"})";
  const std::string bad = R"({"version":"3.0.0"})";
  struct Case {
    ArchiveResponse first, second;
    Reply reply;
  };
  // The second endpoint is asked only after the first fails. A bad description from the first is
  // kept, and its text is the rejection when the second fails too; a 204 from the second still
  // resolves null.
  const Case cases[] = {
      {ArchiveResponse::with_status(404),
       ArchiveResponse::ok(good),
       {true, R"({"version":"3.0.0","notes":null})"}},
      {ArchiveResponse::ok(bad), ArchiveResponse::ok(good), {true, R"({"version":"3.0.0","notes":null})"}},
      {ArchiveResponse::ok(bad), ArchiveResponse::with_status(503),
       rejection("the `url` field was not set on the updater response")},
      {ArchiveResponse::with_status(503), ArchiveResponse::with_status(204), {true, "null"}},
  };
  config_.endpoints = {url("/one/{{current_version}}"), url("/two/{{target}}")};
  for (const auto& c : cases) {
    archive_->set("/one/1.0.0", c.first);
    // {{target}} becomes "linux", and the first endpoint's {{current_version}} becomes 1.0.0.
    archive_->set("/two/linux", c.second);
    EXPECT_EQ(check(), c.reply);
  }
  // A good first answer stops the search.
  archive_->clear_requests();
  archive_->set("/one/1.0.0", ArchiveResponse::ok(good));
  EXPECT_EQ(check(), (Reply{true, R"({"version":"3.0.0","notes":null})"}));
  // A usable first answer means the second endpoint is never requested.
  EXPECT_EQ(archive_->requests(), std::vector<std::string>{"/one/1.0.0"});
}

TEST_F(UpdateCommandsTest, RefusedPermissionRejectsWithoutRestart) {
  // Exit status 126 from the privilege program is reported as permission not given, while other
  // statuses such as 100 are reported by number. Neither restarts, and the private folder is
  // removed either way.
  write_stand_in(126);
  offer("2.0.0", key_->sign(package_));
  serve_package(package_);
  EXPECT_EQ(install(),
            rejection("The update was not installed: the permission to install it was not given."));
  EXPECT_TRUE(stand_in_ran());
  EXPECT_EQ(app_.restarts, 0);
  write_stand_in(100);
  EXPECT_EQ(install(),
            rejection("The update was not installed: the package installer ended with exit status 100."));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp"));
}

}  // namespace
}  // namespace orbilux
