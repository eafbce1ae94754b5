#include "StandaloneSettings.h"
#include "state/Base64BlockChecks.h"
#include "SettingsFileReplacement.h"
#include "state/StateDocumentGuards.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zr7
{
namespace
{
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

// The framework's standalone holder keeps the plug-in's state under this key, and decodes it
// without looking at the length it declares.
constexpr const char* pluginStateKey = "filterState";

struct FileContents
{
    enum class Kind
    {
        missing,
        read,
        refused
    };

    Kind kind = Kind::missing;
    juce::StringPairArray values { false }; // keys told apart by case, as the settings' own: an assignment keeps this rule
    juce::String refusal;
};

using settingsfile::errorText;

std::optional<juce::String> valueOf (const juce::StringPairArray& values, const juce::String& key)
{
    if (! values.containsKey (key))
        return std::nullopt;

    return values[key];
}

bool sameValues (const juce::StringPairArray& a, const juce::StringPairArray& b)
{
    if (a.size() != b.size())
        return false;

    for (const auto& key : a.getAllKeys())
        if (valueOf (b, key) != valueOf (a, key))
            return false;

    return true;
}

/** A value that the framework's parser would read as XML, parsed behind the state's guards;
    a value escaped in an attribute can hold what the guards keep from the file's own text,
    and the framework parses it again (the holder's device setup, its properties file's save).
    Values that do not start with '<' never reach its parser's DTD or element reading. */
std::unique_ptr<juce::XmlElement> parseValue (const juce::String& value, DocumentFault& fault)
{
    fault = DocumentFault::none;

    if (! value.trimStart().startsWithChar ('<'))
        return {};

    const auto utf8 = value.toUTF8();
    return parseGuardedDocument (utf8.getAddress(), utf8.sizeInBytes() - 1, StandaloneSettings::maxFileBytes, fault);
}

/** Whether the framework's parser, reading this fault's text, could hang, recurse without end
    or expand entities: the faults that are only strictness are read as text instead. */
bool isDangerous (DocumentFault fault)
{
    return fault == DocumentFault::tooLarge || fault == DocumentFault::notStrictUtf8 || fault == DocumentFault::tooDeep
        || fault == DocumentFault::hasDtd || fault == DocumentFault::hasInstruction;
}

/** The text the framework's properties file would be saved as: values that read as XML are
    stored as elements, the others as attributes. */
juce::String documentText (const juce::StringPairArray& values)
{
    juce::XmlElement document (fileTag);

    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement (valueTag);
        element->setAttribute (nameAttribute, values.getAllKeys()[i]);
        auto fault = DocumentFault::none;

        if (auto child = parseValue (values.getAllValues()[i], fault))
            element->addChildElement (child.release());
        else
            element->setAttribute (valueAttribute, values.getAllValues()[i]);
    }

    return document.toString();
}

juce::StringPairArray valuesOf (const juce::XmlElement& document)
{
    juce::StringPairArray values (false);

    for (auto* element : document.getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);

        if (name.isNotEmpty())
            values.set (name, element->getFirstChildElement() != nullptr
                                  ? element->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  : element->getStringAttribute (valueAttribute));
    }

    return values;
}

FileContents refused (const juce::String& why)
{
    FileContents contents;
    contents.kind = FileContents::Kind::refused;
    contents.refusal = why;
    return contents;
}

/** A regular file's bytes, at most `limit` of them, from an open descriptor; returns what
    stopped the read, or nothing. */
juce::String readAtMost (int fd, std::size_t limit, std::vector<char>& bytes)
{
    struct stat info = {};

    if (fstat (fd, &info) != 0)
        return "cannot be read (" + errorText (errno) + ")";

    if (S_ISDIR (info.st_mode))
        return "is a folder, not a file";

    if (! S_ISREG (info.st_mode))
        return "is not a regular file";

    if ((std::size_t) info.st_size > limit)
        return "is larger than the settings ever are (" + juce::File::descriptionOfSizeInBytes (info.st_size) + ")";

    // One byte more than the limit tells a file that grew meanwhile from one that did not.
    bytes.resize (limit + 1);
    std::size_t filled = 0;

    while (filled < bytes.size())
    {
        const auto got = ::read (fd, bytes.data() + filled, bytes.size() - filled);

        if (got == 0)
            break;

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            bytes.clear();
            return "cannot be read (" + errorText (errno) + ")";
        }

        filled += (std::size_t) got;
    }

    bytes.resize (filled);
    return filled > limit ? "is larger than the settings ever are" : juce::String();
}

/** The file's bytes, read with a limit and never blocking on a pipe, then the values parsed
    from them behind the guards the plug-in's state has. */
FileContents readSettings (const juce::File& file)
{
    // No blocking open: a named pipe in the file's place would stall the start.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
    {
        if (errno == ENOENT)
            return {};

        return refused ("cannot be read (" + errorText (errno) + ")");
    }

    std::vector<char> bytes;
    const auto problem = readAtMost (fd, StandaloneSettings::maxFileBytes, bytes);
    ::close (fd);

    if (problem.isNotEmpty())
        return refused (problem);

    // An empty file holds nothing to keep: the one a full disk leaves.
    if (bytes.empty())
        return {};

    auto fault = DocumentFault::none;
    const auto document = parseGuardedDocument (bytes.data(), bytes.size(), StandaloneSettings::maxFileBytes, fault);

    if (document == nullptr)
        return refused (juce::String ("is not a settings file this program can read: ") + describe (fault));

    if (document->getTagName() != fileTag)
        return refused ("is not a settings file of this program: its root element is <" + document->getTagName() + ">");

    FileContents contents;
    contents.kind = FileContents::Kind::read;
    contents.values = valuesOf (*document);

    for (int i = 0; i < contents.values.size(); ++i)
    {
        if (parseValue (contents.values.getAllValues()[i], fault) == nullptr && isDangerous (fault))
            return refused ("is not a settings file this program can read: in its setting \""
                            + contents.values.getAllKeys()[i] + "\", " + describe (fault));
    }

    // Settings that would be saved as a file that reads differently would change under the
    // user's hands at the next start.
    const auto saved = juce::parseXML (documentText (contents.values));

    if (saved == nullptr || ! sameValues (valuesOf (*saved), contents.values))
        return refused ("is not a settings file this program can read: it would not read back the same once saved");

    return contents;
}
} // namespace

void tellUser (const juce::String& line)
{
    const auto text = "zr7-delay: " + line + "\n";
    std::fputs (text.toRawUTF8(), stderr);
}

StandaloneSettings::StandaloneSettings (const juce::File& fileToUse)
    : juce::PropertySet (false), file (fileToUse)
{
}

juce::String StandaloneSettings::load()
{
    settingsfile::removeLeftoverTemporaries (file);

    auto contents = readSettings (file);

    if (contents.kind == FileContents::Kind::refused)
    {
        writable = false;
        return file.getFullPathName() + " " + contents.refusal
             + "; it is kept as it is, and this run starts from the defaults and saves nothing";
    }

    lastOnDisk = contents.values;
    getAllProperties() = contents.values;

    // The framework would allocate whatever length the stored state claims; a state that is
    // not exactly what its encoder writes is left out, and the knobs start at their defaults.
    if (const auto state = valueOf (contents.values, pluginStateKey))
    {
        const auto utf8 = state->toUTF8();

        if (! isFrameworkBase64Block (utf8.getAddress(), utf8.sizeInBytes() - 1, longestStateBlob))
        {
            getAllProperties().remove (pluginStateKey);
            return "the knob settings in " + file.getFullPathName()
                 + " are damaged; the knobs start at their defaults, saved there when the program quits";
        }
    }

    return {};
}

juce::String StandaloneSettings::save()
{
    const juce::ScopedLock scoped (getLock());

    if (! writable || isKept())
        return {};

    const settingsfile::SaveLock saveLock (file);
    const auto here = getAllProperties();
    const auto now = readSettings (file);

    if (now.kind == FileContents::Kind::refused)
    {
        writable = false;
        return "another program changed " + file.getFullPathName() + ", which now " + now.refusal
             + "; it is kept as it is, and this run's settings are not saved";
    }

    // Merged by key: what changed here goes over what the file holds now.
    auto merged = now.values;
    juce::StringArray replacedTheirs;

    auto keys = here.getAllKeys();
    keys.addArray (lastOnDisk.getAllKeys());
    keys.removeDuplicates (false);

    for (const auto& key : keys)
    {
        const auto ours = valueOf (here, key);
        const auto read = valueOf (lastOnDisk, key);

        if (ours == read)
            continue;

        const auto theirs = valueOf (now.values, key);

        if (theirs != read && theirs != ours)
            replacedTheirs.add (key);

        if (ours.has_value())
            merged.set (key, *ours);
        else
            merged.remove (juce::StringRef (key));
    }

    if (const auto problem = settingsfile::replaceAtomically (file, documentText (merged)); problem.isNotEmpty())
        return "cannot save the settings to " + file.getFullPathName() + " (" + problem + "); they are lost";

    const auto othersSaved = ! sameValues (now.values, lastOnDisk);
    lastOnDisk = merged;
    getAllProperties() = merged;

    if (! othersSaved)
        return {};

    return "another instance saved " + file.getFullPathName() + " while this one ran: its settings are kept"
         + (replacedTheirs.isEmpty() ? juce::String (" alongside this one's changes")
                                     : ", but for " + replacedTheirs.joinIntoString (", ") + ", which this one changed too and saved");
}

bool StandaloneSettings::isKept()
{
    const juce::ScopedLock scoped (getLock());
    return sameValues (getAllProperties(), lastOnDisk);
}
} // namespace zr7
