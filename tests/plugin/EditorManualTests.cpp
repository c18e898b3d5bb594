// The embedded manual and the help button's handler that writes it to a temporary file and opens
// it. The temporary directory, the document opener and the alert are replaced, so no viewer is
// started and no alert window is shown.

#include "EditorTestSupport.h"

#include <string>
#include <unistd.h>

using A = EditorTestAccess;
using Editor = QXDenoiserAudioProcessorEditor;

namespace
{
juce::MemoryBlock embeddedManual()
{
    return juce::MemoryBlock (Editor::getManualData(), Editor::getManualSize());
}

int countOccurrences (const std::string& text, const std::string& what)
{
    int count = 0;
    for (auto i = text.find (what); i != std::string::npos; i = text.find (what, i + 1))
        ++count;
    return count;
}

// Replaces the handler's environment for one test and puts the defaults back afterwards.
class ManualHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A directory of this process's own: CTest runs the cases as parallel processes, and a
        // shared name would let one case's clean-up delete another's files.
        directory = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("qx_editor_manual_test_" + juce::String ((int) getpid()) + "_"
                                       + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_FALSE (directory.exists());
        ASSERT_TRUE (directory.createDirectory().wasOk());

        auto& environment = Editor::manualEnvironment();
        saved = environment;
        environment.createTarget = [this]
        {
            // The naming of juce::File::createTempFile, in this test's own directory.
            ++targetsMade;
            return targetDirectory.getChildFile ("temp_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()))
                .withFileExtension ("embedded_pdf.pdf");
        };
        environment.openDocument = [this] (const juce::File& file)
        {
            opened.add (file);
            return openerResult;
        };
        environment.reportFailure = [this] { ++alerts; };
        targetDirectory = directory;
    }

    void TearDown() override
    {
        Editor::manualEnvironment() = saved;
        directory.setReadOnly (false, true);
        directory.deleteRecursively();
    }

    juce::Array<juce::File> filesIn (const juce::File& dir) const
    {
        return dir.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
    }

    juce::File directory, targetDirectory;
    Editor::ManualEnvironment saved;
    juce::Array<juce::File> opened;
    bool openerResult = true;
    int alerts = 0;
    int targetsMade = 0;
};
} // namespace

TEST (EditorManual, IsASixPageUSLetterPdf16)
{
    const auto manual = embeddedManual();
    ASSERT_GT (manual.getSize(), 1000u);
    const std::string text (static_cast<const char*> (manual.getData()), manual.getSize());

    EXPECT_EQ (text.rfind ("%PDF-1.6", 0), 0u);
    EXPECT_NE (text.find ("%%EOF", text.size() - 16), std::string::npos);
    EXPECT_EQ (countOccurrences (text, "/Type/Page") - countOccurrences (text, "/Type/Pages")
                   + countOccurrences (text, "/Type /Page") - countOccurrences (text, "/Type /Pages"),
               6);
    EXPECT_GE (countOccurrences (text, "/MediaBox [0 0 612 792]"), 1);
    EXPECT_EQ (countOccurrences (text, "/MediaBox") - countOccurrences (text, "/MediaBox [0 0 612 792]"), 0);
}

// The editor page shows the editor's own picture (docs/editor.png, 464 x 464 pixels), embedded
// once, at its own resolution.
TEST (EditorManual, ShowsTheEditorsPicture)
{
    const auto manual = embeddedManual();
    const std::string text (static_cast<const char*> (manual.getData()), manual.getSize());

    EXPECT_EQ (countOccurrences (text, "/Subtype/Image") + countOccurrences (text, "/Subtype /Image"), 1);
    EXPECT_EQ (countOccurrences (text, "/Width 464"), 1);
    EXPECT_EQ (countOccurrences (text, "/Height 464"), 1);
}

TEST_F (ManualHandlerTest, TwoClicksWriteTwoFullCopiesAndOpenEach)
{
    auto processor = std::make_unique<QXDenoiserAudioProcessor>();
    std::unique_ptr<Editor> editor (static_cast<Editor*> (processor->createEditor()));
    auto& help = A::helpButton (*editor);

    help.onClick();
    help.onClick();

    EXPECT_EQ (alerts, 0);
    ASSERT_EQ (opened.size(), 2);
    EXPECT_NE (opened[0], opened[1]);

    const auto files = filesIn (directory);
    EXPECT_EQ (files.size(), 2); // the sibling files are gone, both copies are left
    const auto manual = embeddedManual();

    for (const auto& file : opened)
    {
        SCOPED_TRACE (file.getFullPathName());
        EXPECT_TRUE (files.contains (file));
        EXPECT_EQ (file.getParentDirectory(), directory);
        EXPECT_TRUE (file.getFileName().endsWith ("embedded_pdf.pdf"));
        EXPECT_TRUE (file.getFileName().startsWith ("temp_"));

        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        EXPECT_EQ (written, manual);
    }

    editor.reset();
    processor.reset();
}

TEST_F (ManualHandlerTest, AnUnwritableDirectoryGivesTheAlertAndLeavesNoFile)
{
    // A directory below a plain file can be written by no one (root included).
    const auto blocker = directory.getChildFile ("not_a_directory");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    targetDirectory = blocker.getChildFile ("tmp");

    Editor::openManual();

    EXPECT_EQ (alerts, 1);
    EXPECT_TRUE (opened.isEmpty()); // nothing to open: the target does not exist
    const auto files = filesIn (directory);
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0], blocker);
}

TEST_F (ManualHandlerTest, AReadOnlyDirectoryGivesTheAlertAndLeavesNoFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";

    ASSERT_TRUE (directory.setReadOnly (true, false));
    Editor::openManual();

    EXPECT_EQ (alerts, 1);
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_TRUE (filesIn (directory).isEmpty());
}

TEST_F (ManualHandlerTest, AViewerThatFailsGivesTheAlertAndKeepsTheCopy)
{
    openerResult = false;
    Editor::openManual();

    EXPECT_EQ (alerts, 1);
    ASSERT_EQ (opened.size(), 1);
    juce::MemoryBlock written;
    ASSERT_TRUE (opened[0].loadFileAsData (written));
    EXPECT_EQ (written, embeddedManual());
}

TEST_F (ManualHandlerTest, TheDefaultTargetIsANewFileInTheTemporaryDirectory)
{
    Editor::manualEnvironment().createTarget = nullptr; // juce::File::createTempFile
    Editor::openManual();

    EXPECT_EQ (alerts, 0);
    ASSERT_EQ (opened.size(), 1);
    const auto file = opened[0];
    EXPECT_EQ (file.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_TRUE (file.getFileName().endsWith (".embedded_pdf.pdf"));
    EXPECT_EQ (file.getSize(), (juce::int64) Editor::getManualSize());
    EXPECT_TRUE (file.deleteFile());
}
