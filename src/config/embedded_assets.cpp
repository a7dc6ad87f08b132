/*
 * Decompresses the brotli bytes of the embedded asset table, with a cap on the size of the output.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>

#include <memory>

namespace orbilux {

std::optional<std::string> brotli_decode(std::span<const std::uint8_t> data, std::size_t max_size) {
  // The unique_ptr carries the destroy function, so the decoder is freed on every return path.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::string out;
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  std::uint8_t chunk[16384];
  for (;;) {
    // Each pass offers a fresh 16 KiB chunk. NEEDS_MORE_OUTPUT loops back to drain the rest.
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                                     &available_out, &next_out, nullptr);
    const std::size_t produced = sizeof chunk - available_out;
    // The cap is checked before appending, even mid-stream. Output of exactly max_size passes, and
    // one byte more fails.
    if (out.size() + produced > max_size) return std::nullopt;
    out.append(reinterpret_cast<const char*>(chunk), produced);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the data is not one brotli stream.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the input is all there is: truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::string> decode_asset(const EmbeddedAssets& assets, std::string_view key) {
  // With the std::less<> comparator, the string_view key is looked up without building a
  // std::string.
  const auto it = assets.files.find(key);
  if (it == assets.files.end()) return std::nullopt;
  // This uses the default cap of 64 << 20 bytes (64 MiB).
  return brotli_decode(it->second);
}

}  // namespace orbilux
