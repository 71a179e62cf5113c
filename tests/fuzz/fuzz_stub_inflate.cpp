// The stub's own build of zlib's inflate (third_party/zlib: without the gzip
// wrapper, built for size) against the system's zlib, fed the same stream in
// the same pieces the way the stub's record reader feeds it: every call must
// give the same result, the same bytes and the same message. The first byte
// chooses the sizes of the pieces.
#include "fuzz/fuzz_common.h"

#include <zlib.h>

#include <cstring>

extern "C" {
int stub_inflateInit_(z_streamp strm, const char* version, int stream_size);
int stub_inflate(z_streamp strm, int flush);
int stub_inflateEnd(z_streamp strm);

// zlib's default allocators, which its shared library keeps to itself (as
// zutil.c has them).
void* zcalloc(void*, unsigned items, unsigned size) {
  return std::malloc(static_cast<size_t>(items) * size);
}
void zcfree(void*, void* p) {
  std::free(p);
}
}

namespace {

struct Side {
  z_stream zs{};
  int init = Z_OK;
  std::vector<unsigned char> out;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t inPiece = 1 + (data[0] & 0x0F) * 997;
  const size_t outPiece = 1 + (data[0] >> 4) * 4099;
  const unsigned char* stream = data + 1;
  const size_t len = size - 1;
  // Enough to pass the 32 KiB window a few times; more only costs time.
  const size_t maxOut = 1 << 17;

  Side lib, stub;
  lib.init = inflateInit(&lib.zs);
  stub.init = stub_inflateInit_(&stub.zs, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
  FUZZ_CHECK(lib.init == stub.init);
  if (lib.init != Z_OK) return 0;
  std::vector<unsigned char> piece(outPiece);
  size_t done = 0;
  bool end = false;
  while (!end && done < len && lib.out.size() < maxOut) {
    const size_t want = std::min(inPiece, len - done);
    lib.zs.next_in = stub.zs.next_in = const_cast<unsigned char*>(stream + done);
    lib.zs.avail_in = stub.zs.avail_in = static_cast<uInt>(want);
    done += want;
    while (lib.out.size() < maxOut) {
      int z[2];
      Side* sides[2] = {&lib, &stub};
      for (int i = 0; i < 2; ++i) {
        Side& s = *sides[i];
        s.zs.next_out = piece.data();
        s.zs.avail_out = static_cast<uInt>(piece.size());
        z[i] = i == 0 ? inflate(&s.zs, Z_NO_FLUSH) : stub_inflate(&s.zs, Z_NO_FLUSH);
        s.out.insert(s.out.end(), piece.data(), piece.data() + (piece.size() - s.zs.avail_out));
      }
      FUZZ_CHECK(z[0] == z[1]);
      FUZZ_CHECK(lib.zs.avail_in == stub.zs.avail_in && lib.zs.avail_out == stub.zs.avail_out);
      FUZZ_CHECK(lib.zs.total_in == stub.zs.total_in && lib.zs.total_out == stub.zs.total_out);
      FUZZ_CHECK(lib.zs.adler == stub.zs.adler);
      FUZZ_CHECK((lib.zs.msg == nullptr) == (stub.zs.msg == nullptr));
      if (lib.zs.msg) FUZZ_CHECK(std::strcmp(lib.zs.msg, stub.zs.msg) == 0);
      FUZZ_CHECK(lib.out == stub.out);
      if (z[0] == Z_STREAM_END || (z[0] != Z_OK && z[0] != Z_BUF_ERROR)) {
        end = true;
        break;
      }
      if (lib.zs.avail_in == 0 && lib.zs.avail_out != 0) break;
      if (z[0] == Z_BUF_ERROR) {
        end = true;
        break;
      }
    }
  }
  inflateEnd(&lib.zs);
  stub_inflateEnd(&stub.zs);
  return 0;
}
