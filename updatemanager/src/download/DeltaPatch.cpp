/*
 * Makes and applies patches that are single zstd frames with the base file as prefix. The two
 * directions must agree on three things: the same base bytes are referenced, the frame states the
 * size it rebuilds, and its window stays within MaxPatchWindow, which both sides compute from the
 * two file sizes. ApplyPatch judges the frame by its header before it creates the output. Failures
 * come back as text, with an empty optional for success.
 */
#include "download/DeltaPatch.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <boost/filesystem/operations.hpp>
#include <memory>
#include <vector>

#include "platform/AppendFile.h"
#include "platform/MappedFile.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

namespace {

constexpr std::uint64_t kWindowCeiling = std::uint64_t{1} << 31;

struct DCtxFree {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
struct CCtxFree {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// The smallest power of two not below `value`, as its exponent: 0 and 1 give 0, 5 gives 3, 8 gives
// 3. The shift needs `value` to be at most 2^63; the callers here stay within 2^31.
int CeilLog2(std::uint64_t value) {
  int log = 0;
  while ((std::uint64_t{1} << log) < value) ++log;
  return log;
}

std::string Bytes(std::uint64_t value) { return std::to_string(value) + " bytes"; }

}  // namespace

// A negative size counts as 0. A base of 3000 bytes and a file of 2000 span 5000, which rounds up
// to a window of 8192.
std::uint64_t MaxPatchWindow(std::int64_t base_size, std::int64_t size) {
  const std::uint64_t span = static_cast<std::uint64_t>(std::max<std::int64_t>(base_size, 0)) +
                             static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
  // Tested before the rounding, so a span just over 2^30 still rounds up to the ceiling but no
  // larger span can pass it.
  if (span >= kWindowCeiling) return kWindowCeiling;
  return std::uint64_t{1} << CeilLog2(span);
}

std::optional<std::string> ApplyPatch(const fs::path& base, const fs::path& patch, const fs::path& output,
                                      std::int64_t size) {
  std::string error;
  Platform::MappedFile base_file;
  if (!base_file.OpenForReading(base.string(), error)) return "cannot read the base: " + error;
  Platform::MappedFile patch_file;
  if (!patch_file.OpenForReading(patch.string(), error)) return "cannot read the patch: " + error;
  const auto patch_size = static_cast<std::size_t>(patch_file.Size());

  ZSTD_frameHeader header{};
  // ZSTD_getFrameHeader gives 0 only for a complete header; an error code and a count of bytes
  // still needed are both non-zero, so a cut header is refused too. Skippable frames hold no file
  // data.
  if (patch_size == 0 || ZSTD_getFrameHeader(&header, patch_file.Data(), patch_size) != 0 ||
      header.frameType != ZSTD_frame) {
    return std::string("the patch is not a zstd frame");
  }
  if (header.frameContentSize != static_cast<unsigned long long>(size)) {
    return header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN
               ? "the patch does not say what size it rebuilds"
               : "the patch rebuilds " + Bytes(header.frameContentSize) + ", not " + Bytes(size);
  }
  const std::uint64_t window_limit = MaxPatchWindow(base_file.Size(), size);
  if (header.windowSize > window_limit) {
    return "the patch asks for a window of " + Bytes(header.windowSize) + ", more than the " + Bytes(window_limit) +
           " its base and file span";
  }
  // This walks the frame's blocks without decoding them. A frame shorter than the file means that
  // something follows it, which is refused as well.
  const std::size_t frame = ZSTD_findFrameCompressedSize(patch_file.Data(), patch_size);
  if (ZSTD_isError(frame) || frame != patch_size) return std::string("the patch is not one whole zstd frame");

  Platform::MappedFile out;
  // Created only after the frame's header and extent have passed, so a patch refused up to here
  // leaves no output behind.
  if (!out.Create(output.string(), size, error)) return "cannot make " + output.string() + ": " + error;
  const std::unique_ptr<ZSTD_DCtx, DCtxFree> context(ZSTD_createDCtx());
  if (!context) return std::string("out of memory");
  // The output is one mapped buffer: the decoder reads its window from it
  // and from the base, and keeps none of its own.
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, CeilLog2(window_limit));
  // The prefix is referenced, not copied, and holds for one frame only: base_file must stay mapped
  // until the decoding below is over.
  std::size_t result = ZSTD_DCtx_refPrefix(context.get(), base_file.Data(), static_cast<std::size_t>(base_file.Size()));
  if (!ZSTD_isError(result)) {
    result = ZSTD_decompressDCtx(context.get(), out.MutableData(), static_cast<std::size_t>(size), patch_file.Data(),
                                 patch_size);
  }
  if (ZSTD_isError(result)) return std::string("zstd: ") + ZSTD_getErrorName(result);
  if (result != static_cast<std::size_t>(size)) return "the patch rebuilt " + Bytes(result) + ", not " + Bytes(size);
  if (!out.Close(error)) return "cannot write " + output.string() + ": " + error;
  return std::nullopt;
}

std::optional<std::string> MakePatch(const fs::path& base, const fs::path& target, const fs::path& patch, int level) {
  std::string error;
  Platform::MappedFile base_file;
  if (!base_file.OpenForReading(base.string(), error)) return "cannot read " + base.string() + ": " + error;
  Platform::MappedFile target_file;
  if (!target_file.OpenForReading(target.string(), error)) return "cannot read " + target.string() + ": " + error;

  const std::unique_ptr<ZSTD_CCtx, CCtxFree> context(ZSTD_createCCtx());
  if (!context) return std::string("out of memory");
  ZSTD_CCtx* cctx = context.get();
  // A window over the base and the file together, as the applier allows:
  // every match into the base stays in reach. The frame's checksum tells a
  // wrong base at once, before the rebuilt file's own checks.
  const int window_log = std::max(ZSTD_WINDOWLOG_MIN, CeilLog2(MaxPatchWindow(base_file.Size(), target_file.Size())));
  // The first error stays in `result` and the later settings are skipped, so the single check
  // after them reports the step that failed.
  std::size_t result = ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  for (const auto& [parameter, value] :
       {std::pair{ZSTD_c_windowLog, window_log}, std::pair{ZSTD_c_enableLongDistanceMatching, 1},
        std::pair{ZSTD_c_contentSizeFlag, 1}, std::pair{ZSTD_c_checksumFlag, 1}}) {
    if (!ZSTD_isError(result)) result = ZSTD_CCtx_setParameter(cctx, parameter, value);
  }
  // Puts the rebuilt size into the frame header, where ApplyPatch demands it. It has to come
  // before the first compression call, and zstd reports an error if the input turns out to have
  // another length.
  if (!ZSTD_isError(result))
    result = ZSTD_CCtx_setPledgedSrcSize(cctx, static_cast<unsigned long long>(target_file.Size()));
  if (!ZSTD_isError(result)) {
    result = ZSTD_CCtx_refPrefix(cctx, base_file.Data(), static_cast<std::size_t>(base_file.Size()));
  }
  if (ZSTD_isError(result)) return std::string("zstd: ") + ZSTD_getErrorName(result);

  boost::system::error_code ignored;
  // A failed removal is not reported here; what matters is whether the file can then be opened and
  // written.
  fs::remove(patch, ignored);
  Platform::AppendFile out;
  if (!out.Open(patch.string())) return "cannot write " + patch.string();
  std::vector<char> buffer(ZSTD_CStreamOutSize());
  ZSTD_inBuffer in{target_file.Data(), static_cast<std::size_t>(target_file.Size()), 0};
  // The whole input is offered at once with ZSTD_e_end, so each round only drains output: the
  // result is non-zero while the frame has more to flush and 0 once its end is out.
  do {
    ZSTD_outBuffer chunk{buffer.data(), buffer.size(), 0};
    result = ZSTD_compressStream2(cctx, &chunk, &in, ZSTD_e_end);
    if (ZSTD_isError(result)) return std::string("zstd: ") + ZSTD_getErrorName(result);
    if (!out.Write(buffer.data(), chunk.pos)) return "cannot write " + patch.string();
  } while (result != 0);
  if (!out.Close()) return "cannot write " + patch.string();
  return std::nullopt;
}

}  // namespace Vintrel::Engine
