// The Windows setter's algorithm against a recording WinApi fake: which calls it
// makes, in which order, and what it returns for each answer of the system.
#include "wallpaper/windows_wallpaper_setter.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace orbilux {
namespace {

// Records every call as a string in `calls` and answers with the public result fields. The object
// it hands out is the address of its private `object_` and the monitor id is its own `monitor_id_`
// buffer, so `checked`, SetWallpaper and CoTaskMemFree can tell by address whether the setter
// passed back exactly what it was given.
class FakeWinApi : public WinApi {
 public:
  // The answers each call gives, changed by a test before `run`. With the defaults every service
  // step succeeds and two monitors are reported, so the fallback is never reached.
  HResult init_result = WIN_S_OK;
  HResult create_result = WIN_S_OK;
  bool create_delivers_object = true;
  HResult position_result = WIN_S_OK;
  HResult count_result = WIN_S_OK;
  std::uint32_t monitor_count = 2;
  HResult path_at_result = WIN_S_OK;
  HResult set_result = WIN_S_OK;
  int spi_result = 1;
  std::uint32_t last_error = 0;
  // Keyed by (id, from_ntdll); a missing key gives an empty string, which win32_error_text treats
  // as "no message" and answers with the bare hex code.
  std::map<std::pair<std::uint32_t, bool>, std::u16string> messages;

  // Mutable because every WinApi method is const, yet the fake must record into these from them.
  mutable std::vector<std::string> calls;
  mutable std::u16string path_seen_by_set;
  mutable std::u16string path_seen_by_spi;

  HResult co_initialize_ex(std::uint32_t coinit) const override {
    calls.push_back("CoInitializeEx(" + std::to_string(coinit) + ")");
    return init_result;
  }
  void co_uninitialize() const override { calls.push_back("CoUninitialize"); }
  HResult co_create_instance(const ComGuid& clsid, std::uint32_t ctx, const ComGuid& iid,
                             DesktopWallpaperPtr* object) const override {
    // A wrong class, interface or context is recorded as a distinct string, so any expected call
    // list then fails to match.
    const bool ids =
        clsid == DESKTOP_WALLPAPER_CLASS_ID && iid == DESKTOP_WALLPAPER_INTERFACE_ID && ctx == WIN_CLSCTX_ALL;
    calls.push_back(ids ? "CoCreateInstance" : "CoCreateInstance(wrong ids)");
    *object = create_delivers_object ? const_cast<int*>(&object_) : nullptr;
    return create_result;
  }
  void co_task_mem_free(void* memory) const override {
    // Only the pointer that GetMonitorDevicePathAt handed out is recognised; freeing anything else
    // shows up as "(?)".
    calls.push_back(memory == monitor_id_ ? "CoTaskMemFree(monitor 0)" : "CoTaskMemFree(?)");
  }
  HResult set_position(DesktopWallpaperPtr object, int position) const override {
    calls.push_back(checked(object, "SetPosition(" + std::to_string(position) + ")"));
    return position_result;
  }
  HResult get_monitor_device_path_count(DesktopWallpaperPtr object, std::uint32_t* count) const override {
    calls.push_back(checked(object, "GetMonitorDevicePathCount"));
    *count = monitor_count;
    return count_result;
  }
  HResult get_monitor_device_path_at(DesktopWallpaperPtr object, std::uint32_t index,
                                     char16_t** monitor_id) const override {
    calls.push_back(checked(object, "GetMonitorDevicePathAt(" + std::to_string(index) + ")"));
    *monitor_id = path_at_result >= 0 ? monitor_id_ : nullptr;
    return path_at_result;
  }
  HResult set_wallpaper(DesktopWallpaperPtr object, const char16_t* monitor_id,
                        const char16_t* path) const override {
    // The path is copied before anything else so a test can compare the exact UTF-16 text the
    // setter built.
    path_seen_by_set = path;
    const char* monitor = monitor_id == nullptr ? "null" : monitor_id == monitor_id_ ? "monitor 0" : "?";
    calls.push_back(checked(object, std::string("SetWallpaper(") + monitor + ")"));
    return set_result;
  }
  std::uint32_t release(DesktopWallpaperPtr object) const override {
    calls.push_back(checked(object, "Release"));
    return 0;
  }
  int system_parameters_info(std::uint32_t action, std::uint32_t param, void* pv,
                             std::uint32_t flags) const override {
    // The setter passes a UTF-16 buffer here, so reading `pv` as char16_t text recovers the path
    // it sent to the fallback.
    path_seen_by_spi = static_cast<const char16_t*>(pv);
    calls.push_back("SystemParametersInfoW(" + std::to_string(action) + "," + std::to_string(param) + "," +
                    std::to_string(flags) + ")");
    return spi_result;
  }
  std::uint32_t get_last_error() const override {
    calls.push_back("GetLastError");
    return last_error;
  }
  std::u16string format_message(std::uint32_t id, bool from_ntdll) const override {
    auto it = messages.find({id, from_ntdll});
    return it == messages.end() ? std::u16string() : it->second;
  }

 private:
  // Appends " on a wrong object" when a call is made on any pointer other than the one
  // CoCreateInstance delivered.
  std::string checked(DesktopWallpaperPtr object, std::string call) const {
    return object == &object_ ? call : call + " on a wrong object";
  }
  int object_ = 0;
  // Mutable so the const GetMonitorDevicePathAt can hand out a non-const char16_t* into it.
  mutable char16_t monitor_id_[8] = u"MON0";
};

// Each test gets a fresh temporary folder with a real file in it, because set_wallpaper checks
// that the file exists before making any system call.
class WindowsWallpaperSetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testing::TempDir>();
    dir_ = folder_->path();
    file_ = dir_ / "nebula-\xC3\xA9.jpg";  // "é": the UTF-16 conversion must carry it
    std::ofstream(file_) << "x";
  }
  void TearDown() override { folder_.reset(); }

  // Returns the fake's whole call log, which is never cleared; a test that runs the setter twice
  // on the same fake sees both runs, so the tests swap in a new fake between runs.
  std::vector<std::string> run(DisplayScope scope, Result<void, WallpaperError>* out = nullptr) {
    WindowsWallpaperSetter setter(api_);
    auto result = setter.set_wallpaper(file_, scope);
    if (out != nullptr) *out = std::move(result);
    return api_->calls;
  }

  // Held as FakeWinApi so tests can reach its fields; it converts to the shared_ptr<const WinApi>
  // the setter takes.
  std::shared_ptr<FakeWinApi> api_ = std::make_shared<FakeWinApi>();
  std::unique_ptr<testing::TempDir> folder_;
  std::filesystem::path dir_;
  std::filesystem::path file_;
};

using Calls = std::vector<std::string>;
// The expected records spell the constants the setter passes as decimals, exactly as the fake's
// std::to_string writes them.
const char* const INIT = "CoInitializeEx(2)";
const char* const SPI = "SystemParametersInfoW(20,0,3)";

// Release comes before CoUninitialize because the DesktopWallpaperRef dies when
// set_through_service returns, inside the Apartment's scope.
TEST_F(WindowsWallpaperSetterTest, AllDisplaysFillsThenSetsEveryMonitor) {
  Result<void, WallpaperError> result = Ok{};
  EXPECT_EQ(
      run(DisplayScope::AllDisplays, &result),
      (Calls{INIT, "CoCreateInstance", "SetPosition(4)", "SetWallpaper(null)", "Release", "CoUninitialize"}));
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(api_->path_seen_by_set, path_to_utf16(file_));
  EXPECT_NE(api_->path_seen_by_set.find(u"nebula-\u00E9.jpg"), std::u16string::npos);
}

// CoTaskMemFree precedes Release because `monitor_id` is declared after `wallpaper` and locals are
// destroyed in reverse order.
TEST_F(WindowsWallpaperSetterTest, MainDisplaySetsOnlyTheFirstMonitorAndFreesItsId) {
  Result<void, WallpaperError> result = Ok{};
  EXPECT_EQ(run(DisplayScope::MainDisplay, &result),
            (Calls{INIT, "CoCreateInstance", "SetPosition(4)", "GetMonitorDevicePathCount",
                   "GetMonitorDevicePathAt(0)", "SetWallpaper(monitor 0)", "CoTaskMemFree(monitor 0)",
                   "Release", "CoUninitialize"}));
  EXPECT_TRUE(result.ok());
}

// With a count of zero the setter stops asking for monitor ids and sets every display with a null
// monitor.
TEST_F(WindowsWallpaperSetterTest, MainDisplayWithNoMonitorsSetsEveryMonitor) {
  api_->monitor_count = 0;
  EXPECT_EQ(run(DisplayScope::MainDisplay),
            (Calls{INIT, "CoCreateInstance", "SetPosition(4)", "GetMonitorDevicePathCount",
                   "SetWallpaper(null)", "Release", "CoUninitialize"}));
}

// Every failure of the service ends in the fallback; a successful fallback is a
// success, and the service's own error code is shown nowhere.
TEST_F(WindowsWallpaperSetterTest, ServiceFailuresFallBackToSystemParametersInfo) {
  // Any negative HRESULT fails `succeeded`; this one stands for a generic failure.
  const HResult FAIL = static_cast<HResult>(0x80004005);
  struct Case {
    const char* name;
    void (*arrange)(FakeWinApi&);
    DisplayScope scope;
    Calls calls;
  };
  // In "success without an object" no Release is expected: the setter returns before it constructs
  // a DesktopWallpaperRef.
  const Case cases[] = {
      {"class not registered",
       [](FakeWinApi& a) { a.create_result = static_cast<HResult>(0x80040154); },
       DisplayScope::AllDisplays,
       {INIT, "CoCreateInstance", "CoUninitialize", SPI}},
      {"success without an object",
       [](FakeWinApi& a) { a.create_delivers_object = false; },
       DisplayScope::AllDisplays,
       {INIT, "CoCreateInstance", "CoUninitialize", SPI}},
      {"position",
       [](FakeWinApi& a) { a.position_result = FAIL; },
       DisplayScope::MainDisplay,
       {INIT, "CoCreateInstance", "SetPosition(4)", "Release", "CoUninitialize", SPI}},
      {"monitor count",
       [](FakeWinApi& a) { a.count_result = FAIL; },
       DisplayScope::MainDisplay,
       {INIT, "CoCreateInstance", "SetPosition(4)", "GetMonitorDevicePathCount", "Release", "CoUninitialize",
        SPI}},
      {"monitor id",
       [](FakeWinApi& a) { a.path_at_result = FAIL; },
       DisplayScope::MainDisplay,
       {INIT, "CoCreateInstance", "SetPosition(4)", "GetMonitorDevicePathCount", "GetMonitorDevicePathAt(0)",
        "Release", "CoUninitialize", SPI}},
      {"set on the first monitor",
       [](FakeWinApi& a) { a.set_result = FAIL; },
       DisplayScope::MainDisplay,
       {INIT, "CoCreateInstance", "SetPosition(4)", "GetMonitorDevicePathCount", "GetMonitorDevicePathAt(0)",
        "SetWallpaper(monitor 0)", "CoTaskMemFree(monitor 0)", "Release", "CoUninitialize", SPI}},
      {"set on every monitor",
       [](FakeWinApi& a) { a.set_result = FAIL; },
       DisplayScope::AllDisplays,
       {INIT, "CoCreateInstance", "SetPosition(4)", "SetWallpaper(null)", "Release", "CoUninitialize", SPI}},
  };
  // A fresh fake per case keeps the logs apart. In every case CoUninitialize comes before SPI
  // because the apartment's scope closes before the fallback starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api_ = std::make_shared<FakeWinApi>();
    c.arrange(*api_);
    Result<void, WallpaperError> result = Ok{};
    EXPECT_EQ(run(c.scope, &result), c.calls);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(api_->path_seen_by_spi, path_to_utf16(file_));
  }
}

// S_FALSE is non-negative, so `succeeded` holds and the destructor still calls CoUninitialize.
TEST_F(WindowsWallpaperSetterTest, ComInitialisationResultDecidesUninitialise) {
  api_->init_result = WIN_S_FALSE;  // already initialised on this thread: still balanced
  EXPECT_EQ(run(DisplayScope::AllDisplays).back(), "CoUninitialize");

  api_ = std::make_shared<FakeWinApi>();
  // A negative initialisation result still lets the service be tried; only the closing
  // CoUninitialize is dropped.
  api_->init_result = static_cast<HResult>(0x80010106);  // RPC_E_CHANGED_MODE: goes on, never uninitialises
  Result<void, WallpaperError> result = Ok{};
  EXPECT_EQ(run(DisplayScope::AllDisplays, &result),
            (Calls{INIT, "CoCreateInstance", "SetPosition(4)", "SetWallpaper(null)", "Release"}));
  EXPECT_TRUE(result.ok());

  api_ = std::make_shared<FakeWinApi>();
  api_->init_result = static_cast<HResult>(0x80010106);
  api_->create_result = static_cast<HResult>(0x80040154);
  // Service and initialisation both fail: CoInitializeEx, CoCreateInstance, then straight to the
  // fallback with no uninitialise in between.
  EXPECT_EQ(run(DisplayScope::AllDisplays), (Calls{INIT, "CoCreateInstance", SPI}));
}

// Last error 2 becomes HRESULT 0x80070002; its message loses the trailing "\r\n" and gets "
// (0x80070002)" appended. GetLastError is read only after the fallback fails.
TEST_F(WindowsWallpaperSetterTest, FailedFallbackCarriesTheSystemMessageOfTheLastError) {
  api_->create_result = static_cast<HResult>(0x80040154);
  api_->spi_result = 0;
  api_->last_error = 2;
  api_->messages[{0x80070002u, false}] = u"The system cannot find the file specified.\r\n";
  Result<void, WallpaperError> result = Ok{};
  EXPECT_EQ(run(DisplayScope::MainDisplay, &result),
            (Calls{INIT, "CoCreateInstance", "CoUninitialize", SPI, "GetLastError"}));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, WallpaperError::Kind::Failed);
  EXPECT_EQ(result.error().text, "The system cannot find the file specified. (0x80070002)");
  EXPECT_EQ(result.error().display_text(),
            "Failed to set desktop wallpaper: The system cannot find the file specified. (0x80070002)");
}

// The existence check comes first, so a missing file leaves the call log empty.
TEST_F(WindowsWallpaperSetterTest, MissingFileIsNotFoundBeforeAnySystemCall) {
  const auto missing = dir_ / "gone\xFF.jpg";  // an invalid byte is shown as U+FFFD
  WindowsWallpaperSetter setter(api_);
  auto result = setter.set_wallpaper(missing, DisplayScope::AllDisplays);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, WallpaperError::Kind::NotFound);
  EXPECT_EQ(result.error().display_text(),
            "Wallpaper file could not be found at " + dir_.string() + "/gone\xEF\xBF\xBD.jpg");
  EXPECT_TRUE(api_->calls.empty());

  // A folder's metadata can be read: it passes the check and reaches the service.
  EXPECT_TRUE(setter.set_wallpaper(dir_, DisplayScope::AllDisplays).ok());
  // The check reads only the path's status, so a folder also passes it.
  EXPECT_FALSE(api_->calls.empty());
}

TEST(WindowsWallpaperSetter, AspectRatioIsSixteenByNine) {
  WindowsWallpaperSetter setter(std::make_shared<FakeWinApi>());
  // 16.0 / 9.0 rounds to this very double, so exact equality holds.
  EXPECT_EQ(setter.target_aspect_ratio(), 1.7777777777777777);
}

// Traces: 0x00010005 is positive, so only its low 16 bits 5 survive, giving 0x80070005. 0xD0000022
// is negative as int32 and kept; its 0x10000000 bit sends 0xC0000022 to ntdll's table. 0 is kept
// as 0. 0x20 has only whitespace, so the bare code. 1234 is 0x4D2, giving 0x800704D2 with no
// message. The lone surrogate becomes U+FFFD.
TEST(Win32ErrorText, HresultMessageTableAndHexForms) {
  FakeWinApi api;
  api.messages[{0x80070005u, false}] = u"Access is denied. \t\v\f\r\n";
  api.messages[{0xC0000022u, true}] = u"{Access Denied}\r\n";  // from ntdll.dll's table
  api.messages[{0x00000000u, false}] = u"The operation completed successfully.\r\n";
  api.messages[{0x80070020u, false}] = u" \r\n";  // nothing but whitespace counts as no message
  api.messages[{0x8007000Eu, false}] = u"Bad \xD800 surrogate.";
  struct Case {
    std::uint32_t last_error;
    const char* text;
  };
  const Case cases[] = {
      {5, "Access is denied. (0x80070005)"},
      {0x00010005, "Access is denied. (0x80070005)"},  // only the low 16 bits survive
      {0xD0000022, "{Access Denied} (0xD0000022)"},    // negative: kept, NT bit → ntdll
      {0, "The operation completed successfully. (0x00000000)"},
      {0x20, "0x80070020"},
      {1234, "0x800704D2"},
      {0xE, "Bad \xEF\xBF\xBD surrogate. (0x8007000E)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_error);
    EXPECT_EQ(win32_error_text(api, c.last_error), c.text);
  }
  // A value that is already negative passes through hresult_from_win32 unchanged.
  EXPECT_EQ(hresult_from_win32(0x80004005u), 0x80004005u);
}

}  // namespace
}  // namespace orbilux
