#pragma once

namespace zr7
{
/** Makes SIGINT and SIGTERM remove the temporary files registered here before the process
    ends with the signal, as it would have without a handler: an interrupted render leaves
    nothing half-written behind. The handler only unlinks paths stored ahead of time. */
void removeTemporariesOnInterrupt();

/** Remembers a path to remove on interrupt; returns its slot, or -1 when all are taken. */
int rememberTemporary (const char* path) noexcept;

/** Stops removing the path in `slot` (from rememberTemporary) on interrupt. */
void forgetTemporary (int slot) noexcept;
} // namespace zr7
