// A delta rebuilds the setup of a new version from the setup of the
// installed one, so an update costs the bytes that changed.
//
// The file: a 72-byte header, then one zlib stream up to the file's end.
//   0   "VELDELTA"
//   8   u32 format (1)
//   12  u32 records of the source setup
//   16  u64 version of the source setup (the installed one)
//   24  u64 version of the rebuilt setup
//   32  u64 size of the rebuilt setup
//   40  SHA-256 of the rebuilt setup (32 bytes)
// The stream holds operations, each a letter and u32 fields (little-endian):
//   'H' n patch           the image and text blocks: n bytes patched against
//                         the source's (its package end and certificate
//                         entry cleared, so any kept copy of it serves)
//   'C' first count       source records re-written, content as it stands
//   'P' src size crc hlen header n patch
//                         a record: header, then n bytes patched against the
//                         content of source record src (its size and CRC-32)
//   'W' hlen header n bytes   a record whole
//   'L' n bytes           bytes as they stand (the trailer)
//   'E'                   the end; the stream must end here
// A patch is a run of (u32 add, add bytes summed with the source's bytes,
// u32 copy, copy new bytes, i32 seek in the source) up to its n bytes; an
// add with its top bit set takes its bytes from the source as they stand
// and carries none.
//
// Every record of the rebuilt setup is stored (not compressed), so the
// result does not depend on how the source's records were compressed and
// the stub needs only inflate. The whole rebuilt file is checked against the
// header's size and SHA-256; the header is covered by the delta's signature.
#pragma once
#include "package/ReadFile.h"
#include "package/UnPack.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr char kDeltaMagic[] = "VELDELTA";
constexpr size_t kDeltaHeaderSize = 72;
constexpr uint32_t kDeltaFormat = 1;
// A record's content, and the image and text blocks, held in memory while a
// patch reads them: pieces of split files are 5,242,880 bytes.
constexpr int64_t kDeltaMaxSource = 16 << 20;

struct DeltaHeader {
  uint32_t format = kDeltaFormat;
  uint32_t sourceRecords = 0;
  uint64_t fromVersion = 0;
  uint64_t toVersion = 0;
  uint64_t outputSize = 0;
  std::array<uint8_t, 32> outputSha256{};

  std::string Serialize() const;
};

// False when the file is no delta (magic, format or size).
bool ReadDeltaHeader(IReadFile& f, DeltaHeader& h);
inline bool IsDeltaFile(IReadFile& f) {
  DeltaHeader h;
  return ReadDeltaHeader(f, h);
}

// The image and text blocks of a setup as a patch reads them: its bytes up
// to the first record with the package end and the certificate entry
// cleared.
std::string DeltaSourceHead(IReadFile& setup, int64_t& recordsStart);

// A delta offered by the INFO file: [NewSetup] Delta1=, Delta2=, ... (up to
// the first missing number), each "|<from version>|<file name>|<size>|
// <signature>|"; the signature is made like SignatureOfUpdateFile's, for
// VersionNew. Entries whose version, name or size do not read are left out.
struct TDeltaOffer {
  uint64_t fromVersion = 0;
  std::string name;
  int64_t size = 0;
  std::string signature;
};
constexpr int kMaxDeltaOffers = 64;
// values: the Delta<n> values in order, n = 1, 2, ... up to the first
// missing one.
std::vector<TDeltaOffer> ParseDeltaOffers(const std::vector<std::string>& values);
template <class Ini> std::vector<TDeltaOffer> ReadDeltaOffers(const Ini& ini) {
  std::vector<std::string> values;
  for (int n = 1; n <= kMaxDeltaOffers; ++n) {
    std::string v = ini.Read("NewSetup", "Delta" + std::to_string(n), "");
    if (v.empty()) break;
    values.push_back(std::move(v));
  }
  return ParseDeltaOffers(values);
}

// Rebuilds into out the setup the delta describes from source, the kept
// setup of version from; the delta must lead from `from` to `to`. "" when
// every byte was written and the whole matches the header's SHA-256, else
// why not (out then holds an incomplete file).
std::string ApplyDelta(IReadFile& delta, IReadFile& source, uint64_t from, uint64_t to,
                       IUnPackOut& out);
