// Writes the reference images of the face into the folder given, by the same code path the
// face tests render with. After an intended change of the face: scripts/update-face-references.

#include "FaceImages.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: zr7_update_face_references FOLDER\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.isDirectory())
    {
        std::cerr << "no folder " << folder.getFullPathName() << "\n";
        return 1;
    }

    for (const auto& face : zr7test::referenceFaces)
    {
        const auto file = folder.getChildFile (face.fileName);
        juce::TemporaryFile temporary (file);

        {
            juce::FileOutputStream stream (temporary.getFile());

            if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (zr7test::renderFaceWhile (face.bypassed), stream))
            {
                std::cerr << "cannot write " << file.getFullPathName() << "\n";
                return 1;
            }
        }

        if (! temporary.overwriteTargetFileWithTemporary())
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        std::cout << "wrote " << file.getFullPathName() << "\n";
    }

    return 0;
}
