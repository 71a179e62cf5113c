/* Forced into the stub's own build of zlib's inflate (third_party/zlib) in
   the fuzz project, so that it links beside the system's zlib and the two
   can be compared. */
#define inflate stub_inflate
#define inflateEnd stub_inflateEnd
#define inflateInit_ stub_inflateInit_
#define inflateInit2_ stub_inflateInit2_
#define inflateReset stub_inflateReset
#define inflateReset2 stub_inflateReset2
#define inflateResetKeep stub_inflateResetKeep
#define inflateSetDictionary stub_inflateSetDictionary
#define inflateGetDictionary stub_inflateGetDictionary
#define inflateSync stub_inflateSync
#define inflateSyncPoint stub_inflateSyncPoint
#define inflateCopy stub_inflateCopy
#define inflatePrime stub_inflatePrime
#define inflateMark stub_inflateMark
#define inflateGetHeader stub_inflateGetHeader
#define inflateUndermine stub_inflateUndermine
#define inflateValidate stub_inflateValidate
#define inflateCodesUsed stub_inflateCodesUsed
#define inflate_fast stub_inflate_fast
#define inflate_table stub_inflate_table
#define inflate_copyright stub_inflate_copyright
