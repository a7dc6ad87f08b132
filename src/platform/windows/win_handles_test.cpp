// The COM apartment guard against the real COM runtime (under Wine in the test
// run): on a thread with no apartment, with the same model, and with another
// model, it leaves the thread as it found it, and owes nothing more.
#include "platform/windows/win_handles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace orbilux {
namespace {

// The apartment this thread has entered itself: "STA", "MTA" or "none" (an
// implicit MTA, borrowed from other threads of the process, counts as none).
std::string apartment_of_this_thread() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return "none";
  if (qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) return "none";
  if (type == APTTYPE_STA || type == APTTYPE_MAINSTA) return "STA";
  if (type == APTTYPE_MTA) return "MTA";
  return "other";
}

struct Seen {
  std::string inside;       // while the guard lives
  std::string after;        // once it is gone
  std::string after_prior;  // once the thread has also left the apartment it had before, if any
};

// On a thread of its own (a fresh COM state): enters the `prior` model first if
// given, then a guard for a single-threaded apartment.
Seen run_on_fresh_thread(std::optional<DWORD> prior) {
  Seen seen;
  std::thread([&] {
    const bool had_prior = prior && SUCCEEDED(CoInitializeEx(nullptr, *prior));
    {
      const ComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      seen.inside = apartment_of_this_thread();
    }
    seen.after = apartment_of_this_thread();
    if (had_prior) CoUninitialize();
    seen.after_prior = apartment_of_this_thread();
  }).join();
  return seen;
}

TEST(ComApartment, LeavesTheThreadInTheApartmentItFound) {
  struct Case {
    const char* name;
    std::optional<DWORD> prior;
    Seen want;
  };
  const Case cases[] = {
      // S_OK: the guard's own apartment, left when it goes.
      {"no apartment", std::nullopt, {"STA", "none", "none"}},
      // S_FALSE: one more reference on the thread's apartment, given back, so the
      // thread's own CoUninitialize is the last one.
      {"single-threaded already", COINIT_APARTMENTTHREADED, {"STA", "STA", "none"}},
      // RPC_E_CHANGED_MODE: nothing entered, nothing given back; the thread stays
      // in its multithreaded apartment.
      {"multithreaded already", COINIT_MULTITHREADED, {"MTA", "MTA", "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen seen = run_on_fresh_thread(c.prior);
    EXPECT_EQ(seen.inside, c.want.inside);
    EXPECT_EQ(seen.after, c.want.after);
    EXPECT_EQ(seen.after_prior, c.want.after_prior);
  }
}

}  // namespace
}  // namespace orbilux
