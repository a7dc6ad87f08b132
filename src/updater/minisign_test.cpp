// Signature checks against keys and signatures made by the minisign tool.
#include "updater/minisign.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "test_files.h"
#include "updater/minisign_tool.h"
#include "util/base64.h"

namespace orbilux {
namespace {

using testing::MinisignTool;

// One temporary folder and two tools, "main" and "other", are shared by the whole suite and
// created once in SetUpTestSuite.
class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<testing::TempDir>();
    dir_ = folder_->path();
    key_ = std::make_unique<MinisignTool>(dir_, "main");
    other_ = std::make_unique<MinisignTool>(dir_, "other");
  }
  // The tools are reset before the TempDir that holds their directory is released.
  static void TearDownTestSuite() {
    key_.reset();
    other_.reset();
    folder_.reset();
  }

  // Replaces line `index` of a signature or key file.
  static std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on '\n'. A final newline ends the loop without adding an empty line, and the rebuilt
    // file ends every line with '\n'.
    while (start < file.size()) {
      std::size_t nl = file.find('\n', start);
      lines.push_back(file.substr(start, nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    // at() throws for an index past the last line, which fails the test instead of writing out of
    // range.
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  static std::string line_of(const std::string& file, std::size_t index) {
    std::size_t start = 0;
    // Each step moves past one '\n'. Index 1 is the base64 key or signature line, and index 2 is
    // the trusted comment.
    for (std::size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
    return file.substr(start, file.find('\n', start) - start);
  }
  // A file line's binary content with its first two bytes replaced.
  static std::string with_algorithm(const std::string& file, std::size_t index, const char* alg) {
    // value() fails the test if the line is not base64. The decoded line begins with the two
    // algorithm bytes that are replaced here.
    std::string bin = base64_decode(line_of(file, index)).value();
    bin.replace(0, 2, alg);
    return with_line(file, index, base64_encode(bin));
  }

  static inline std::unique_ptr<testing::TempDir> folder_;
  static inline std::filesystem::path dir_;
  static inline std::unique_ptr<MinisignTool> key_, other_;
  // The explicit length keeps the embedded NUL and the bytes after it, where a plain C-string
  // constructor would stop.
  const std::string package_ = std::string("!<arch>\ndebian-binary   \0\x01\xFF payload", 34);
};

TEST_F(MinisignTest, VerifiesPrehashedAndLegacySignatures) {
  // Runs once for the prehashed form and once for the legacy form. Each must decode, set prehashed
  // as expected, and pass the full check.
  for (bool legacy : {false, true}) {
    const std::string sig = key_->sign(package_, "timestamp:1\tversion:2.0.0", legacy);
    auto decoded = decode_minisign_signature(sig);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->prehashed, !legacy);
    auto r = verify_update_signature(key_->pubkey_base64(), sig, package_, "2.0.0");
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  }
}

TEST_F(MinisignTest, RefusesTamperedPackagesCommentsAndOtherKeys) {
  const std::string file = key_->sign_file(package_, "version:2.0.0");
  std::string flipped = package_;
  // Flips one bit in the middle byte, so the length is unchanged but the content no longer
  // matches.
  flipped[flipped.size() / 2] ^= 0x01;
  std::string sig_bin = base64_decode(line_of(file, 1)).value();
  // Byte 20 lies among the 64 signature bytes, which start at offset 10. The algorithm and key id
  // stay valid, so the failure comes from verification, not parsing.
  sig_bin[20] ^= 0x40;
  struct Case {
    const char* name;
    std::string pubkey, signature, package, text;
  };
  // Each case changes one input and expects the exact error text. The other-key case stops at the
  // key-id comparison.
  const Case cases[] = {
      {"other key", other_->pubkey_base64(), base64_encode(file), package_,
       "The signature was created with a different key than the one provided"},
      {"flipped package byte", key_->pubkey_base64(), base64_encode(file), flipped,
       "The signature verification failed"},
      {"truncated package", key_->pubkey_base64(), base64_encode(file), package_.substr(1),
       "The signature verification failed"},
      {"tampered trusted comment", key_->pubkey_base64(),
       base64_encode(with_line(file, 2, "trusted comment: version:2.0.1")), package_,
       "The signature verification failed"},
      {"tampered signature", key_->pubkey_base64(), base64_encode(with_line(file, 1, base64_encode(sig_bin))),
       package_, "The signature verification failed"},
  };
  for (const auto& c : cases) {
    auto r = verify_update_signature(c.pubkey, c.signature, c.package, "2.0.0");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.text) << c.name;
  }
  // A legacy signature does not verify the prehashed digest and the other way round.
  const std::string legacy = key_->sign_file(package_, "version:2.0.0", true);
  auto swapped = verify_update_signature(key_->pubkey_base64(),
                                         base64_encode(with_algorithm(legacy, 1, "ED")), package_, "2.0.0");
  ASSERT_FALSE(swapped.ok());
  EXPECT_EQ(swapped.error(), "The signature verification failed");
}

TEST_F(MinisignTest, TrustedCommentVersionMustMatchTheAnnouncedOne) {
  struct Case {
    const char* comment;
    const char* announced;
    bool ok;
  };
  // Covers a version part after other parts, no version part, a part that only contains
  // "version:", and pre-release, build and non-numeric versions that must be refused.
  const Case cases[] = {
      {"version:2.0.0", "2.0.0", true},           {"timestamp:1\tfile:p.deb\tversion:vv2.0.0", "2.0.0", true},
      {"timestamp:1\tfile:p.deb", "2.0.0", true},  // no version part: accepted
      {"file:version:9.9.9", "2.0.0", true},       // the part must begin with "version:"
      {"version:2.0.1", "2.0.0", false},          {"version:2.0.0-rc.1", "2.0.0", false},
      {"version:2.0.0+b1", "2.0.0", false},       {"version:two", "2.0.0", false},
  };
  for (const auto& c : cases) {
    auto r = verify_update_signature(key_->pubkey_base64(), key_->sign(package_, c.comment), package_,
                                     c.announced);
    EXPECT_EQ(r.ok(), c.ok) << c.comment;
    if (!c.ok && !r.ok()) {
      // substr(8) takes the text after "version:". This works because every failing comment has
      // the version part first.
      std::string signed_version = std::string(c.comment).substr(8);
      EXPECT_EQ(r.error(),
                "The update was signed for version " + signed_version +
                    " but the update endpoint announced version 2.0.0. The endpoint response may have "
                    "been tampered with to force installing a different release.");
    }
  }
}

TEST_F(MinisignTest, MalformedKeysAndSignaturesGiveTheirTexts) {
  const std::string key = key_->pubkey_file();
  const std::string sig = key_->sign_file(package_, "version:2.0.0");
  struct Case {
    const char* name;
    std::string pubkey, signature, text;
  };
  // Each case breaks one layer: the outer base64, the line layout, a decoded length, the algorithm
  // bytes, or UTF-8. Each must give its own exact text.
  const Case cases[] = {
      {"key not base64", "RWQ*", base64_encode(sig), "Invalid symbol 42, offset 3."},
      {"signature not base64", key_->pubkey_base64(), "dW50cn?z", "Invalid symbol 63, offset 6."},
      {"key file garbage", base64_encode("hello\nworld\nagain\n"), base64_encode(sig),
       "Invalid encoding in minisign data"},
      {"key too short", base64_encode(with_line(key, 1, "RWQdSReks/tIG6QC")), base64_encode(sig),
       "Invalid encoding in minisign data"},
      {"key algorithm", base64_encode(with_algorithm(key, 1, "Eq")), base64_encode(sig),
       "Unexpected signature algorithm"},
      {"signature algorithm", key_->pubkey_base64(), base64_encode(with_algorithm(sig, 1, "XX")),
       "This signature algorithm is not supported by this implementation"},
      {"signature three lines", key_->pubkey_base64(),
       base64_encode(sig.substr(0, sig.rfind('\n', sig.size() - 2))), "Invalid encoding in minisign data"},
      {"no trusted comment line", key_->pubkey_base64(), base64_encode(with_line(sig, 2, "comment: x")),
       "Invalid encoding in minisign data"},
      {"global signature short", key_->pubkey_base64(), base64_encode(with_line(sig, 3, "AAAA")),
       "Invalid encoding in minisign data"},
      {"signature not UTF-8", key_->pubkey_base64(), "/w==",
       "The signature \"/w==\" could not be decoded as base64 text: it must be the contents of the signature "
       "file "
       "made when packaging the update, as a string"},
  };
  // Every case fails during decoding or parsing, before any Ed25519 check runs.
  for (const auto& c : cases) {
    auto r = verify_update_signature(c.pubkey, c.signature, package_, "2.0.0");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.text) << c.name;
  }
  // The bare key line serves as well as the whole key file.
  EXPECT_TRUE(
      verify_update_signature(base64_encode(line_of(key, 1)), base64_encode(sig), package_, "2.0.0").ok());
}

}  // namespace
}  // namespace orbilux
