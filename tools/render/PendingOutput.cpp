#include "PendingOutput.h"

#include "RenderError.h"

namespace zr7
{
namespace
{
/** Checks that the file can be created where it is named, without creating it. */
void checkWritable (const juce::File& file, const juce::String& what)
{
    const auto folder = file.getParentDirectory();

    if (file.isDirectory())
        fail ("cannot write " + what + " " + file.getFullPathName() + ": it is a folder");

    if (! folder.isDirectory())
        fail ("cannot write " + what + " " + file.getFullPathName() + ": no folder " + folder.getFullPathName());

    if (! folder.hasWriteAccess() || (file.exists() && ! file.hasWriteAccess()))
        fail ("cannot write " + what + " " + file.getFullPathName() + ": permission denied");
}
} // namespace

PendingOutput::PendingOutput (const juce::File& file, const juce::String& what) : target (file)
{
    checkWritable (file, what);
    temporary = std::make_unique<juce::TemporaryFile> (file);
}

void PendingOutput::commit()
{
    if (! temporary->overwriteTargetFileWithTemporary())
        fail ("cannot write " + target.getFullPathName());
}
} // namespace zr7
