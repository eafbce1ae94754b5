#pragma once

#include <cstddef>

/** Checks on outside text made before any framework string or parser sees it. They need
    nothing of the framework, so the plug-in's state restore and zr7-render share them. */
namespace zr7
{
/** Whether the bytes are strict UTF-8 (RFC 3629) holding no NUL: no overlong forms, no
    surrogates, nothing above U+10FFFF and no sequence cut short. The framework's own check
    lets overlong forms through, and its strings then miscount their bytes. */
bool isStrictUtf8 (const char* text, std::size_t numBytes) noexcept;

/** How deep the elements of an XML text nest, counted without parsing it; stops counting
    once the limit is passed. Markup inside quotes, comments, CDATA sections and processing
    instructions is skipped. */
int xmlNestingDepth (const char* text, std::size_t numBytes, int limit) noexcept;
} // namespace zr7
