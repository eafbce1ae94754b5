#pragma once

// Whole files as strings of bytes, without the framework.

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace zr7::files
{
/** A file's bytes, or nothing when it cannot be opened. */
inline std::optional<std::string> readFileIfAny (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        return std::nullopt;

    return std::string { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

/** A file's bytes; empty when it cannot be read. */
inline std::string readFile (const std::string& path)
{
    return readFileIfAny (path).value_or (std::string());
}

/** Writes the bytes as the whole file; true when they all got there. */
inline bool writeFile (const std::string& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (bytes.data(), (std::streamsize) bytes.size());
    return (bool) out.flush();
}
} // namespace zr7::files
