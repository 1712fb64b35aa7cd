// SHA-256 against the standard test vectors, fed whole and in odd pieces,
// and the places where hashing must fail.
#include <gtest/gtest.h>

#include <string>

#include "net/Sha256Hasher.h"

namespace {

// One case: a name printed when a check fails, the input bytes, and the expected digest as
// lowercase hex, compared as a plain string.
struct Vector {
  const char* name;
  std::string input;
  const char* digest;
};

// The 56-byte input leaves no room for the length field in its first 64-byte block, so padding
// spills into a second block. The million-byte input runs through many full blocks.
const Vector kVectors[] = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"FiftySixBytes", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"MillionA", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownDigestsInOnePiece) {
  for (const Vector& v : kVectors) {
    std::string hex;
    ASSERT_TRUE(Sha256Hex(v.input, hex)) << v.name;
    EXPECT_EQ(hex, v.digest) << v.name;
  }
}

TEST(Sha256, KnownDigestsInOddSizedPieces) {
  for (const Vector& v : kVectors) {
    // 63, 64 and 65 end just before, at and just after a block edge. 1 feeds byte by byte. 4097 is
    // larger than every input except the million bytes, so the short inputs go in a single call.
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 4097u}) {
      Sha256Hasher hasher;
      std::size_t offset = 0;
      // do-while makes at least one Update even for the empty input, with n = 0; a hasher that
      // never saw an Update refuses to give a digest.
      do {
        // The last piece takes what is left: for 56 bytes in pieces of 3, that is 56 - 54 = 2.
        const std::size_t n = std::min(piece, v.input.size() - offset);
        ASSERT_TRUE(hasher.Update(v.input.data() + offset, n));
        offset += n;
      } while (offset < v.input.size());
      std::string hex;
      ASSERT_TRUE(hasher.HexDigest(hex));
      EXPECT_EQ(hex, v.digest) << v.name << " in pieces of " << piece;
    }
  }
}

TEST(Sha256, DigestNeedsAnUpdateAndEndsTheHash) {
  Sha256Hasher untouched;
  // The seed shows that a refused HexDigest leaves its output untouched.
  std::string hex = "kept";
  EXPECT_FALSE(untouched.HexDigest(hex));
  EXPECT_EQ(hex, "kept");

  Sha256Hasher zeroBytes;
  ASSERT_TRUE(zeroBytes.Update("", 0));
  ASSERT_TRUE(zeroBytes.HexDigest(hex));
  EXPECT_EQ(hex, kVectors[0].digest);
  // HexDigest finishes the hash: after it, both Update and another HexDigest fail.
  EXPECT_FALSE(zeroBytes.Update("a", 1));
  EXPECT_FALSE(zeroBytes.HexDigest(hex));
}

TEST(Sha256, MovedHasherKeepsItsState) {
  Sha256Hasher first;
  ASSERT_TRUE(first.Update("ab", 2));
  // The move happens mid-stream. "ab" then "c" must still give the "abc" digest, so the buffered
  // bytes travel with the move.
  Sha256Hasher second(std::move(first));
  ASSERT_TRUE(second.Update("c", 1));
  std::string hex;
  ASSERT_TRUE(second.HexDigest(hex));
  EXPECT_EQ(hex, kVectors[1].digest);
}

TEST(Sha256, UnavailableLibraryFailsEveryUpdate) {
  // This switch is process-wide. Only EXPECT checks come before the reset at the end, so the reset
  // always runs and later tests see a working library.
  SetSha256UnavailableForTesting(true);
  Sha256Hasher hasher;
  std::string hex = "kept";
  EXPECT_FALSE(hasher.Update("abc", 3));
  EXPECT_FALSE(hasher.Update("", 0));
  EXPECT_FALSE(hasher.HexDigest(hex));
  EXPECT_FALSE(Sha256Hex("abc", hex));
  EXPECT_EQ(hex, "kept");
  SetSha256UnavailableForTesting(false);
  EXPECT_TRUE(Sha256Hex("abc", hex));
}

}  // namespace
