// The architecture the update check asks for follows the compiler's target:
// compared with the target's multiarch triple that CMake found for the
// compiler (x86_64-linux-gnu, aarch64-linux-gnu, ...), an independent source.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "updater/target_arch.h"
#include "updater/update_description.h"
#include "updater/updater.h"

namespace orbilux {
namespace {

// The update endpoint's name for the CPU part of a multiarch triple.
std::string_view endpoint_arch_for(std::string_view triple) {
  const std::string_view cpu = triple.substr(0, triple.find('-'));
  struct Name {
    std::string_view cpu;
    std::string_view arch;
  };
  static constexpr Name NAMES[] = {
      {"x86_64", "x86_64"},   {"i386", "i686"}, {"i686", "i686"},
      {"aarch64", "aarch64"}, {"arm", "armv7"}, {"riscv64", "riscv64"},
  };
  for (const Name& n : NAMES) {
    if (n.cpu == cpu) return n.arch;
  }
  return "unknown";
}

TEST(TargetArch, IsTheCompilersTargetInTheEndpointsNames) {
  const std::string_view triple = ORBILUX_TEST_LIBRARY_ARCHITECTURE;
  ASSERT_FALSE(triple.empty()) << "CMake found no multiarch triple for the compiler";
  EXPECT_EQ(TARGET_ARCH, endpoint_arch_for(triple)) << triple;
  EXPECT_NE(TARGET_ARCH, "unknown") << triple;
}

TEST(TargetArch, TheUpdateCheckAsksForIt) {
  const UpdaterSettings settings;
  EXPECT_EQ(settings.arch, TARGET_ARCH);
  const EndpointValues values{"1.0.0", settings.target, settings.arch, "deb"};
  auto url = build_endpoint_url("https://u.test/api/updater/{{target}}/{{arch}}/{{current_version}}", values);
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(*url, "https://u.test/api/updater/linux/" + std::string(TARGET_ARCH) + "/1.0.0");
  const std::string platform = "linux-" + std::string(TARGET_ARCH);
  EXPECT_EQ(platform_fallback_keys(values), (std::vector<std::string>{platform + "-deb", platform}));
}

}  // namespace
}  // namespace orbilux
