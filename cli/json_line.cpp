/*
 * Keeps the object as text without its closing brace, which Str() adds to a copy.
 */
#include "json_line.h"

#include "console.h"
#include "flow/plain_text.h"

// With the type always first, each later field can begin with a comma.
JsonLine::JsonLine(std::string_view type) : text_("{\"type\":" + Json_String(type)) {}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value)
{
    text_ += "," + Json_String(key) + ":" + Json_String(value);
    return *this;
}

JsonLine& JsonLine::Number(std::string_view key, long long value)
{
    text_ += "," + Json_String(key) + ":" + std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Flag(std::string_view key, bool value)
{
    text_ += "," + Json_String(key) + ":" + (value ? "true" : "false");
    return *this;
}

void JsonLine::Print(std::FILE* out) const
{
    // Wrapped text could split the object across lines on a terminal.
    Write_Verbatim(out, Str() + "\n");
    std::fflush(out);
}
