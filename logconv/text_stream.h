// DOS text streams, as the door writes its logs and LOGCONV reads and writes
// them: on reading every CR is dropped and a Ctrl-Z byte (0x1A) ends the
// text; on writing every LF becomes CR LF. A line the door writes ending
// "\r\n" is therefore CR CR LF on disk and reads back as a plain LF.
#pragma once

#include <string>
#include <string_view>

// The text a text stream reads from the file bytes `raw`: CRs dropped,
// everything from the first 0x1A on ignored.
std::string text_stream_read(std::string_view raw);

// The file bytes a text stream writes for `text`: each LF written as CR LF,
// every other byte as it is.
std::string text_stream_write(std::string_view text);
