// The copies of the log for the mail client: where they go, which older
// copies go before a new one, and the folders that are refused.
#include "platform/mail_copies.h"
#include "support/child_process.h"
#include "support/error_of.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kodrel;
using kodrel::test::ErrorOf;
using kodrel::test::InTempDir;

namespace {

// Copy() gives this as the copy's file name, while the log on disk is kodrel.log. The blanks in it
// have to reach the copy unchanged.
const QString kName = QStringLiteral("it is a log");
// A relative path, counted from the current folder. SetUp below does not make it, so a first
// Copy() has to create the folders on the way.
const QString kMail = QStringLiteral("cache/kodrel/mail");

// Sets up a log to copy and a documents folder as bait. Tree turns a folder into a list of lines,
// so a test can record the state before a copy and compare it afterwards; Copy() is the call under
// test, with the same three arguments each time.
class MailCopies : public InTempDir {
protected:
    void SetUp() override
    {
        // The base goes first because the writes below use relative names and need its folder to
        // be the current one.
        InTempDir::SetUp();
        WriteBytes("kodrel.log", "the log\r\n");
        // The user's own papers, which nothing may touch.
        ASSERT_TRUE(QDir().mkpath("documents/photos"));
        WriteBytes("documents/letter.txt", "letter");
        WriteBytes("documents/photos/p.jpg", "photo");
        // Named and filled like an older copy, but outside the mail folder. If the clearing ever
        // followed a link into documents, this folder would be the first to go.
        ASSERT_TRUE(QDir().mkpath("documents/AbC123"));
        WriteBytes("documents/AbC123/" + kName, "an older copy's look-alike");
    }
    // Everything under a folder with its content, links shown as links.
    static QStringList Tree(const QString& folder, const QString& prefix = QString())
    {
        QStringList tree;
        // Hidden and System bring in dot files and broken links, so a leftover of either sort
        // shows up in a comparison. Sorting by name gives two listings of the same folder the same
        // order.
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString name = prefix + entry.fileName();
            // The link check has to come before isDir(), which answers for a link's target: a link
            // to documents would otherwise be walked as a folder and its target lost from the
            // listing.
            if (entry.isSymLink())
                tree << name + " -> " + entry.symLinkTarget();
            else if (entry.isDir())
                tree << name + "/" << Tree(entry.filePath(), name + "/");
            else
                tree << name + ": " + QString::fromUtf8(ReadBytes(entry.filePath()));
        }
        return tree;
    }
    static std::string Shown(const QStringList& tree) { return tree.join(u'\n').toStdString(); }
    // The entries of a copy in Tree's form.
    static QStringList TreeOfCopy(const QString& copy)
    {
        // Cuts the mail folder and one slash from the path: "cache/kodrel/mail/AbC123" loses 17 +
        // 1 characters and leaves "AbC123", the form Tree(kMail) gives.
        const QString folder = QFileInfo(copy).path().mid(kMail.size() + 1);
        return {folder + "/", folder + "/" + kName + ": the log\r\n"};
    }
    static QString Copy() { return CopyForMail(kMail, QStringLiteral("kodrel.log"), kName); }
};

TEST_F(MailCopies, ACopyBearsTheNameInAPrivateFolderOfItsOwn)
{
    const QString copy = Copy();
    EXPECT_EQ(QFileInfo(copy).fileName(), kName);
    EXPECT_EQ(QFileInfo(QFileInfo(copy).path()).path(), kMail);
    EXPECT_EQ(ReadBytes(copy), QByteArray("the log\r\n"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(copy).path()).constData(), &info), 0);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, which
    // st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A log that cannot be read makes no copy and leaves no folder.
    QFile::remove("kodrel.log");
    // The good copy and its folder are taken away by hand, so that an empty mail folder at the end
    // speaks for the failed call alone. rmdir succeeds on an empty folder, which also shows that
    // nothing lay beside the copy.
    ASSERT_TRUE(QFile::remove(copy));
    ASSERT_TRUE(QDir().rmdir(QFileInfo(copy).path()));
    // The folder's own name at the end of the path changes from call to call, so the start of the
    // message is compared: rfind with position 0 gives 0 if the text begins so, and npos
    // otherwise.
    EXPECT_EQ(ErrorOf([] { Copy(); })
                  .rfind("Не удалось приложить лог к письму: не удаётся скопировать его в " +
                             kMail.toStdString() + "/",
                         0),
              0u);
    EXPECT_EQ(Shown(Tree(kMail)), "");
}

// Only the program's own older copies go: a folder of its naming holding
// nothing but the copy. Links, in any place, are neither followed nor removed.
TEST_F(MailCopies, OnlyTheOlderCopiesGoNothingElseAndNoLinkIsFollowed)
{
    const QString first = Copy();
    const QString second = Copy();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first).path())) << "the second copy removes the first";

    // Absolute, since a relative link target would be looked up from the folder the link lies in.
    const QString documents = QDir::current().absoluteFilePath("documents");
    QDir mail(kMail);
    ASSERT_TRUE(QFile::link(documents, mail.filePath("docs")));
    ASSERT_TRUE(QFile::link(documents, mail.filePath("XyZ789"))); // a link that bears a copy's name
    ASSERT_TRUE(QFile::link(documents + "/letter.txt", mail.filePath("abcdef")));
    ASSERT_TRUE(mail.mkpath("Q1w2E3"));
    // The folder bears a copy's kind of name and holds one entry of the right name, but that entry
    // is a link, so both must stay.
    ASSERT_TRUE(QFile::link(documents + "/letter.txt", mail.filePath("Q1w2E3/" + kName))); // the copy a link
    ASSERT_TRUE(mail.mkpath("Zz9Zz9"));
    WriteBytes(mail.filePath("Zz9Zz9/" + kName), "a copy");
    WriteBytes(mail.filePath("Zz9Zz9/notes.txt"), "something of the user's beside it");
    ASSERT_TRUE(mail.mkpath("mine/sub"));
    WriteBytes(mail.filePath("mine/" + kName), "a folder of another naming");
    ASSERT_TRUE(mail.mkpath("Empty0"));
    const QStringList documentsBefore = Tree("documents");
    // Taken once everything is planted. Removing from it what the next copy should clear leaves
    // exactly what must survive.
    QStringList expected = Tree(kMail);
    const QStringList gone = TreeOfCopy(second)
                             << QStringLiteral("Empty0/"); // an empty folder of ours goes too
    // removeOne is false for a missing line, so a plant that did not come about is noticed here.
    for (const QString& entry : gone)
        EXPECT_TRUE(expected.removeOne(entry)) << entry.toStdString();

    const QString copy = Copy();
    // The new copy's folder name is not known beforehand, so its two lines are taken out before
    // the comparison.
    QStringList after = Tree(kMail);
    for (const QString& made : TreeOfCopy(copy))
        EXPECT_TRUE(after.removeOne(made)) << made.toStdString();
    EXPECT_EQ(Shown(after), Shown(expected));
    EXPECT_EQ(Shown(Tree("documents")), Shown(documentsBefore));

    // Nor is a folder of another user's removed, even when the system would let root.
    if (::geteuid() == 0) {
        ASSERT_TRUE(mail.mkpath("Other1"));
        WriteBytes(mail.filePath("Other1/" + kName), "theirs");
        // Giving a folder away needs root, hence the check around this part. The owner of the
        // folder changes, not that of the file in it.
        ASSERT_EQ(
            ::chown(QFile::encodeName(mail.filePath("Other1")).constData(), test::kNobody, test::kNobody), 0);
        Copy();
        EXPECT_EQ(ReadBytes(mail.filePath("Other1/" + kName)), QByteArray("theirs"));
    }
}

// Three obstacles take turns at the same path, and each must still be there, untouched, after the
// refusal.
TEST_F(MailCopies, AFolderThatIsALinkNoFolderOrAnotherUsersIsRefused)
{
    const QString documents = QDir::current().absoluteFilePath("documents");
    ASSERT_TRUE(QDir().mkpath("cache/kodrel"));
    ASSERT_TRUE(QFile::link(documents, kMail));
    const QStringList documentsBefore = Tree("documents");
    EXPECT_EQ(ErrorOf([] { Copy(); }),
              ("Не удалось приложить лог к письму: папка " + kMail +
               " — символическая ссылка; копии лога кладутся только в настоящую папку программы")
                  .toStdString());
    // Through the link, documents/AbC123 would look like an older copy; the unchanged listing
    // shows that the refusal came before any clearing.
    EXPECT_EQ(Shown(Tree("documents")), Shown(documentsBefore));

    // Removes the link itself and leaves documents in place.
    ASSERT_TRUE(QFile::remove(kMail));
    WriteBytes(kMail, "a file");
    EXPECT_EQ(ErrorOf([] { Copy(); }),
              ("Не удалось приложить лог к письму: " + kMail + " — не папка").toStdString());
    EXPECT_EQ(ReadBytes(kMail), QByteArray("a file"));

    if (::geteuid() == 0) {
        ASSERT_TRUE(QFile::remove(kMail));
        ASSERT_TRUE(QDir().mkdir(kMail));
        ASSERT_TRUE(QDir(kMail).mkdir("AbC123"));
        WriteBytes(kMail + "/AbC123/" + kName, "theirs");
        ASSERT_EQ(::chown(QFile::encodeName(kMail).constData(), test::kNobody, test::kNobody), 0);
        EXPECT_EQ(ErrorOf([] { Copy(); }),
                  ("Не удалось приложить лог к письму: папка " + kMail + " принадлежит другому пользователю")
                      .toStdString());
        // The folder inside looks like an older copy, yet it stays, because the owner of the mail
        // folder is checked before anything in it is cleared.
        EXPECT_EQ(Shown(Tree(kMail)), Shown({"AbC123/", "AbC123/" + kName + ": theirs"}));
    }
}

// The folder lies in the user's own cache; without HOME it is found through
// the user database, never at the top of the file system.
TEST(MailCopiesFolder, LiesInTheUsersCache)
{
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const QString home = QFile::decodeName(user->pw_dir);
    // A null pointer stands for a variable that is not set and "" for one set to nothing. Both
    // count as missing, and so does a HOME of "/", which would put the folder at the top of the
    // file system.
    const struct {
        const char* cache;
        const char* home;
        QString folder;
    } cases[] = {
        {"/somewhere/cache", "/home/ann", "/somewhere/cache/kodrel/mail"},
        {"/somewhere/cache/", "/home/ann", "/somewhere/cache/kodrel/mail"},
        {"relative/cache", "/home/ann", "/home/ann/.cache/kodrel/mail"}, // only an absolute path counts
        {nullptr, "/home/ann", "/home/ann/.cache/kodrel/mail"},
        {"", nullptr, home + "/.cache/kodrel/mail"},
        {nullptr, "", home + "/.cache/kodrel/mail"},
        {nullptr, "/", home + "/.cache/kodrel/mail"},
    };
    for (const auto& c : cases) {
        // The variables are changed in a child process, so neither this process nor the next case
        // sees them. The child answers by its exit code, 0 for the expected folder.
        EXPECT_EQ(test::RunInChild([&c] {
                      const std::pair<const char*, const char*> variables[] = {{"XDG_CACHE_HOME", c.cache},
                                                                               {"HOME", c.home}};
                      for (const auto& [name, value] : variables) {
                          if (value != nullptr)
                              qputenv(name, value);
                          else
                              qunsetenv(name);
                      }
                      return MailCopiesFolder() == c.folder ? 0 : 1;
                  }),
                  0)
            << (c.cache ? c.cache : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

} // namespace
