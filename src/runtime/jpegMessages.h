// jpegMessages.h — libjpeg's fatal errors in this program's words: the reason a JPEG stream cannot be
// read, for a refusal.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace rt {

// What the JPEG data is to a reader, as the subject of a reason: "the JPEG data of a strip or tile".
inline constexpr std::string_view jpegPieceData = "the JPEG data of a strip or tile";

// The reason, in words and without libjpeg's codes, for libjpeg's fatal error `code` (a J_MESSAGE_CODE of
// jerror.h) raised with `numbers` (its msg_parm.i), of the stream `data` names. A code that no damaged
// stream raises, or that is not libjpeg's, still gives a plain sentence.
std::string jpegErrorReason(int code, std::span<const int, 8> numbers, std::string_view data = jpegPieceData);

// The same for libjpeg's message as its own formatter wrote it, as libtiff passes it on.
std::string jpegErrorReasonOfMessage(std::string_view message, std::string_view data = jpegPieceData);

}  // namespace rt
