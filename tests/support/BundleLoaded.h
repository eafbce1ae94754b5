#pragma once

#include "HostedBundle.h"

#include <gtest/gtest.h>

namespace zr7test
{
/** Whether the hosted bundle loaded, for ASSERT_TRUE: a bundle that did not load fails the
    test that wanted it with the system loader's own words. */
inline ::testing::AssertionResult loaded (const HostedBundle& bundle)
{
    if (bundle.instance != nullptr)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << bundle.loadFailure;
}
} // namespace zr7test
