#include "cache/cache_intake.h"

#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "cache/preview.h"
#include "image/image_decoder.h"
#include "jpeg/jpeg_validator.h"
#include "platform/folders.h"
#include "util/file_read.h"
#include "util/hex.h"
#include "util/openssl_handles.h"
#include "util/uuid.h"

namespace orbilux {
namespace {

constexpr std::size_t HASH_READ_SIZE = 65536;

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  }
  void update(const std::uint8_t* p, std::size_t n) { ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), p, n) == 1; }
  // The digest as lower-case hex; empty if OpenSSL failed (not seen in practice).
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> d{};
    unsigned int len = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), d.data(), &len) != 1) return {};
    return hex_text(d.data(), len);
  }

 private:
  EvpMdCtxPtr ctx_;
  bool ok_ = false;
};

// The failure of a digest that came out empty (not seen in practice).
IoError digest_failure() { return IoError::other("SHA-256 digest failed"); }

CacheError invalid(std::string reason) { return CacheError::InvalidImage{std::move(reason)}; }

// A file above the cap is no picture the program downloaded; only a failed
// read is an I/O error.
CacheError read_failure(FileReadError e) {
  if (e.kind == FileReadError::Kind::Unreadable) return CacheError::Io{std::move(e.io)};
  return invalid(e.description());
}

}  // namespace

Result<std::filesystem::path, std::string> cache_dir() {
  if (auto local = local_app_data_dir()) return *local / "Orbilux" / "Wallpapers";
  auto folder = private_temp_folder("Orbilux");
  if (!folder) return err(std::move(folder).error());
  return std::move(folder).value() / "Wallpapers";
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  Sha256 h;
  h.update(bytes.data(), bytes.size());
  return h.hex();
}

Result<std::string, IoError> hash_file_sha256(const std::filesystem::path& path) {
  auto file = open_for_read(path);
  if (!file) return err(std::move(file).error());
  Sha256 h;
  std::vector<std::uint8_t> buf(HASH_READ_SIZE);
  for (;;) {
    auto n = read_some(file->get(), buf);
    if (!n) return err(std::move(n).error());
    if (*n == 0) break;
    h.update(buf.data(), *n);
  }
  std::string hex = h.hex();
  if (hex.empty()) return err(digest_failure());
  return hex;
}

Result<CachedImage, CacheError> import_to_cache(const std::filesystem::path& folder,
                                                const std::filesystem::path& file, std::string_view id) {
  // 1. Open and detect the format from the first bytes.
  auto opened = open_for_read(file);
  if (!opened) return err(invalid(invalid_image_reason(std::move(opened).error())));
  FilePtr f = std::move(opened).value();
  std::array<std::uint8_t, FORMAT_PROBE_BYTES> head{};
  auto got = read_some(f.get(), head);
  if (!got) return err(invalid(invalid_image_reason(std::move(got).error())));
  const std::span<const std::uint8_t> probe(head.data(), *got);

  // 2. Dimensions from the header alone.
  const auto format = detect_image_format(probe);
  if (!format) return err(invalid(invalid_image_reason(unsupported_format_error(probe))));
  auto size = read_image_size(f.get(), *format);
  if (!size) return err(invalid(invalid_image_reason(std::move(size).error())));
  const std::uint32_t width = size->width, height = size->height;

  // 3, 4. Size first, then shape (a 1000×2000 image is too small, not too tall).
  if (width < MIN_WALLPAPER_WIDTH || height < MIN_WALLPAPER_HEIGHT) {
    return err(CacheError::ResolutionTooLow{width, height});
  }
  const double aspect = double(width) / double(height);
  if (aspect < MIN_ASPECT || aspect > MAX_ASPECT) return err(CacheError::BadAspect{width, height});

  // 5. A JPEG is read whole, structure-checked and hashed in memory; the same
  // bytes then feed the decoder (6), so the file is read once. The decode runs
  // on a second thread beside the check and the hash; a check failure still
  // wins over a decode failure, as if the two had run one after the other,
  // and stops the decode, whose work is then wasted.
  // 6, 7. Decoding every pixel proves the image complete; the preview is built
  // from the rows as they come.
  PreviewBuilder builder;
  std::string hash;
  if (*format == ImageFormat::Jpeg) {
    auto read = read_whole_file(f.get(), MAX_IMAGE_FILE_BYTES);
    if (!read) return err(read_failure(std::move(read).error()));
    f.reset();
    const std::vector<std::uint8_t> bytes = std::move(read).value();
    std::optional<Result<void, ImageDecodeError>> decoded;
    std::atomic<bool> stop_decoding{false};
    std::thread decoder;
    try {
      decoder = std::thread([&] { decoded.emplace(decode_jpeg(bytes, builder, &stop_decoding)); });
    } catch (const std::system_error&) {
      // No thread to be had: check first, decode afterwards.
    }
    auto checked = validate_jpeg(bytes);
    if (!checked) stop_decoding.store(true, std::memory_order_relaxed);
    if (checked) hash = sha256_hex(bytes);
    if (decoder.joinable()) decoder.join();
    if (!checked) return err(invalid(std::move(checked).error().message));
    if (hash.empty()) return err(CacheError::Io{digest_failure()});
    if (!decoded) decoded.emplace(decode_jpeg(bytes, builder));
    if (!*decoded) return err(invalid(invalid_image_reason(std::move(*decoded).error())));
  } else {
    f.reset();
    auto hashed = hash_file_sha256(file);
    if (!hashed) return err(CacheError::Io{std::move(hashed).error()});
    hash = std::move(hashed).value();
    auto decoded = decode_image_file(file, builder);
    if (!decoded) return err(invalid(invalid_image_reason(std::move(decoded).error())));
  }
  std::optional<std::string> preview = builder.data_url();

  // 8. A fresh name: the same image imported twice gets two files.
  const std::string name = cache_file_name(id, uuid_v4(), *format);

  // 9, 10. Folder, then the copy of the downloaded bytes as they are.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err(CacheError::Io{IoError::from_error_code(ec)});
  const std::filesystem::path target = folder / name;
  std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    // A half-written file is no wallpaper; do not leave it for the next run.
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return err(CacheError::Io{IoError::from_error_code(ec)});
  }

  return CachedImage{target, std::move(hash), std::move(preview), width, height};
}

}  // namespace orbilux
