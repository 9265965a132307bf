// The Hudson message base: reading header records and text blocks, the
// length-prefixed strings they hold, the choice of records to export, and
// the mark that keeps an exported record from going out twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/records.h"
#include "platform/os.h"

namespace qp {

inline constexpr const char* hdrname = "msghdr.bbs";
inline constexpr const char* txtname = "msgtxt.bbs";

// The text of a length-prefixed field of `capacity` characters: at most
// count characters, ending early at a zero byte.
std::string ptoc(const std::uint8_t* field, std::size_t capacity);
template <std::size_t N>
std::string ptoc(const std::uint8_t (&field)[N]) {
    return ptoc(field, N - 1);
}

// Reads the next whole record into msghdr; false at the end of the file
// (a trailing piece shorter than a record is not a record).
bool readhdr(os::Stream& mh, msghdrs& msghdr);

// Whether the record is netmail to export: board 1, a recipient text whose
// first "@" is followed by a decimal digit, and not deleted (bit 0 of
// msgattr clear).  When it is, whoto gets the recipient text and whotos the
// position of its first "@".
bool selected(const msghdrs& msghdr, std::string& whoto, std::size_t& whotos);

// Moves mt to the message's first text block; returns that byte offset.
std::int32_t textpos(os::Stream& mt, std::uint16_t startblock);

// Reads the next text block; false when no whole block is left.  text gets
// the block's characters.
bool readblock(os::Stream& mt, std::string& text);

// Writes the exported mark into msgattr of the record just read, leaving mh
// where the next record begins.  False if a move or the write failed.
bool flagrec(os::Stream& mh, msghdrs& msghdr);

}  // namespace qp
