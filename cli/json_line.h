#pragma once
// One JSON object on one line, for --json: built field by field, printed whole and
// flushed, so that a script reading line by line always gets a complete object.

#include <cstdio>
#include <string>
#include <string_view>

class JsonLine {
public:
    // Every object names what it is: "info", "converter", "history", "status", ...
    explicit JsonLine(std::string_view type);

    JsonLine& Text(std::string_view key, std::string_view value);
    JsonLine& Number(std::string_view key, long long value);
    JsonLine& Flag(std::string_view key, bool value);

    [[nodiscard]] std::string Str() const { return text_ + "}"; }
    void Print(std::FILE* out) const;

private:
    std::string text_;
};
