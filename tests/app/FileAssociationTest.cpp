// Per-user file association: the exact keys, a repeated run, a failure part-way,
// the module path of any length, and the real HKCU\Software\Classes read back
// with the registry tool and then put back as it was.
#include "FileAssociation.h"

#include "TextUtil.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The 27 extension keys every test expects below a classes key. Each must have the ProgID as its
// default value. SavedClasses::Names builds its list of keys to save and restore from the same
// array, so adding an extension here also brings it under the backup in
// RegistersUnderCurrentUserClasses.
const wchar_t* const kExpectedExtensions[] = {
    L".mod", L".xm",  L".s3m",  L".dbm",  L".med", L".it",  L".mtm", L".okt",  L".ptm",
    L".stm", L".sid", L".psid", L".rsid", L".sap", L".ay",  L".ym",  L".nsf",  L".gbs",
    L".hes", L".kss", L".vgm",  L".vgz",  L".spc", L".gym", L".wav", L".flac", L".mp3",
};

// The default value of root\path, or "<missing>".
std::wstring DefaultValue(HKEY root, const std::wstring& path) {
    // 2048 wide characters is 4096 bytes. A default longer than that makes RegGetValueW fail, and
    // it is then reported as "<missing>", just like a missing key or a key without a default.
    wchar_t value[2048];
    DWORD bytes = sizeof value;
    DWORD type = 0;
    if (RegGetValueW(root, path.c_str(), nullptr, RRF_RT_ANY, &type, value, &bytes) != ERROR_SUCCESS)
        return L"<missing>";
    // RRF_RT_ANY lets any value type through the call, so the type is checked here. For example, a
    // REG_DWORD default gives "<not REG_SZ>" instead of its raw bytes read as text.
    if (type != REG_SZ) return L"<not REG_SZ>";
    return value;
}

// Returns the names of the direct subkeys only, or an empty set when the key cannot be opened. A
// set makes the comparisons below ignore the order of enumeration.
std::set<std::wstring> SubKeys(HKEY root, const std::wstring& path) {
    std::set<std::wstring> names;
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // RegEnumKeyExW overwrites length with the length of the name it returned, so it is reset
        // to the buffer size on every index. 256 holds the registry's 255-character limit for a
        // key name plus the terminator.
        DWORD length = 256;
        // Any failure ends the loop, including the normal ERROR_NO_MORE_ITEMS after the last
        // subkey.
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.insert(name);
    }
    RegCloseKey(key);
    return names;
}

// Counts the values of the key, and the default value counts once it is set. A key that cannot be
// opened gives 0. For example, .xm with only its default gives 1, and .mod with a default and
// "Content Type" gives 2.
DWORD ValueCount(HKEY root, const std::wstring& path) {
    HKEY key;
    DWORD values = 0;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return values;
}

// A private tree under HKCU\Software, removed again at the end.
struct TestTree {
    // The process id keeps concurrent runs of the test program in separate trees.
    std::wstring path = L"Software\\VornelleTest" + std::to_wstring(GetCurrentProcessId());
    std::wstring classes = path + L"\\Classes";
    // Deleting first clears a tree that an earlier run with the same process id left behind, so
    // each test starts from no keys at all.
    TestTree() { RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()); }
    ~TestTree() { RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()); }
};

// The path contains blanks, so the open command only splits correctly if the writer quotes it.
const std::wstring kExe = L"C:\\Program Files\\Vornelle Player\\Vornelle.exe";

void ExpectAllKeys(const std::wstring& classes, const std::wstring& exe) {
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, classes + L"\\Vornelle.MusicFile"), L"Vornelle Music File");
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, classes + L"\\Vornelle.MusicFile\\DefaultIcon"), exe + L",0");
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, classes + L"\\Vornelle.MusicFile\\shell\\open\\command"),
              L"\"" + exe + L"\" \"%1\"");
    for (const wchar_t* extension : kExpectedExtensions)
        EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, classes + L"\\" + extension), L"Vornelle.MusicFile") << extension;
}

TEST(FileAssociationTest, WritesExactlyTheKeys) {
    TestTree tree;
    // Something the user had: other values and subkeys stay, the default is replaced.
    HKEY mod;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (tree.classes + L"\\.mod\\OpenWithProgids").c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &mod, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(mod);
    // The size is in bytes and includes the terminator: "audio/mod" is 9 characters plus the
    // terminator, 10 wide characters times 2 bytes, so 20.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (tree.classes + L"\\.mod").c_str(), L"Content Type", REG_SZ,
                              L"audio/mod", 20),
              ERROR_SUCCESS);
    // "Other" is 5 characters plus the terminator, 6 times 2 bytes, so 12.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (tree.classes + L"\\.mod").c_str(), nullptr, REG_SZ, L"Other", 12),
              ERROR_SUCCESS);

    // The second run writes over keys the first run made, so it checks that a repeated
    // registration succeeds and gives the same keys.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(WriteFileAssociations(HKEY_CURRENT_USER, tree.classes, kExe)) << "run " << run;
        ExpectAllKeys(tree.classes, kExe);
    }
    // The exact set of subkeys: the 27 extensions plus the ProgID, so nothing else is created
    // below the classes key.
    std::set<std::wstring> expected(std::begin(kExpectedExtensions), std::end(kExpectedExtensions));
    expected.insert(L"Vornelle.MusicFile");
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, tree.classes), expected);
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, tree.classes + L"\\Vornelle.MusicFile"),
              (std::set<std::wstring>{L"DefaultIcon", L"shell"}));
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, tree.classes + L"\\Vornelle.MusicFile\\shell"),
              std::set<std::wstring>{L"open"});
    // An extension the writer creates itself holds only its default value.
    EXPECT_EQ(ValueCount(HKEY_CURRENT_USER, tree.classes + L"\\.xm"), 1u);
    // The replaced default plus the user's "Content Type" value, which the write left alone.
    EXPECT_EQ(ValueCount(HKEY_CURRENT_USER, tree.classes + L"\\.mod"), 2u);
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, tree.classes + L"\\.mod"), std::set<std::wstring>{L"OpenWithProgids"});

    // The quoted command splits into the program and the file, blanks and all.
    std::wstring command =
        DefaultValue(HKEY_CURRENT_USER, tree.classes + L"\\Vornelle.MusicFile\\shell\\open\\command");
    // The placeholder is replaced with a path containing blanks, as the shell would do on open. If
    // "%1" were absent, find returns npos and replace throws std::out_of_range.
    command.replace(command.find(L"%1"), 2, L"D:\\My Music\\a b.mod");
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(command.c_str(), &count);
    ASSERT_NE(args, nullptr);
    // Two arguments appear only if both the program and the file are quoted. Otherwise the blanks
    // in either path split them further.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::wstring(args[0]), kExe);
    EXPECT_EQ(std::wstring(args[1]), L"D:\\My Music\\a b.mod");
    // CommandLineToArgvW returns one LocalAlloc block that holds the array and its strings.
    LocalFree(args);
}

TEST(FileAssociationTest, FailurePartWayStillWritesTheRest) {
    TestTree tree;
    // A volatile ProgID key refuses the non-volatile icon and command keys.
    HKEY classes, progId;
    // The classes key is created non-volatile first. Only the ProgID below it is volatile, so the
    // extension keys beside it can still be written.
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, tree.classes.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &classes, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(classes);
    // The registry refuses non-volatile subkeys under a volatile key. This makes the DefaultIcon
    // and command writes fail while the ProgID's own default can still be set.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (tree.classes + L"\\Vornelle.MusicFile").c_str(), 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &progId, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(progId);
    // The result is false, yet the checks below show the ProgID default and every extension were
    // written. The writer carries on past the failed subkey.
    EXPECT_FALSE(WriteFileAssociations(HKEY_CURRENT_USER, tree.classes, kExe));
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, tree.classes + L"\\Vornelle.MusicFile"), L"Vornelle Music File");
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, tree.classes + L"\\Vornelle.MusicFile\\DefaultIcon"), L"<missing>");
    for (const wchar_t* extension : kExpectedExtensions)
        EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, tree.classes + L"\\" + extension), L"Vornelle.MusicFile")
            << extension;
}

// A module file name of any length, with GetModuleFileNameW's cut-off rule:
// a name that does not fit is cut to size - 1 characters and size is returned.
std::wstring g_FakeName;
// Counts the calls in one case, so the test can bound how many times the reader retries with a
// larger buffer.
int g_FakeCalls;
DWORD WINAPI FakeModuleFileName(HMODULE, LPWSTR buffer, DWORD size) {
    ++g_FakeCalls;
    // An empty name stands for a failed call, which returns 0 with nothing written.
    if (g_FakeName.empty()) return 0;
    // n is at most size - 1, leaving room for the terminator. For example, a 300-character name
    // with size 260 copies 259 characters, puts the terminator at index 259 and returns 260.
    // Because that equals size, the caller can tell the name was cut.
    const DWORD n = static_cast<DWORD>(std::min<size_t>(g_FakeName.size(), size - 1));
    std::copy(g_FakeName.begin(), g_FakeName.begin() + n, buffer);
    buffer[n] = L'\0';
    // A name that fits returns its length without the terminator. For example, 10 characters with
    // size 260 returns 10.
    return g_FakeName.size() < size ? n : size;
}

// The table fixes the reader's range. Length 0 fails because the fake returns 0. 259 and 260 lie
// on either side of a MAX_PATH-sized buffer. Lengths up to 32767 must come back whole, and 32768
// and longer must be refused.
TEST(FileAssociationTest, ModulePathOfAnyLength) {
    const struct {
        size_t length;
        bool ok;
    } cases[] = {{0, false},   {10, true},    {259, true},    {260, true},
                 {1000, true}, {32767, true}, {32768, false}, {40000, false}};
    for (const auto& c : cases) {
        g_FakeName.clear();
        // The letters cycle a to z, so a name cut at any length differs from the full name and the
        // equality check catches it.
        for (size_t i = 0; i < c.length; ++i) g_FakeName += static_cast<wchar_t>(L'a' + i % 26);
        g_FakeCalls = 0;
        // Starts with a value that a successful read must replace completely. On failure the
        // content is not checked.
        std::wstring path = L"stale";
        EXPECT_EQ(ReadModuleFileName(nullptr, path, FakeModuleFileName), c.ok) << c.length;
        if (c.ok) {
            EXPECT_EQ(path, g_FakeName) << c.length;
        }
        // The reader must reach even the largest length in fewer than 10 calls, so its buffer has
        // to grow in large steps.
        EXPECT_LT(g_FakeCalls, 10) << c.length;
    }
    std::wstring own;
    // The real GetModuleFileNameW, through the reader's default function.
    ASSERT_TRUE(ReadModuleFileName(nullptr, own));
    // The last 26 characters are the backslash, the 21-character base name and ".exe".
    EXPECT_EQ(own.substr(own.size() - 26), L"\\file_association_test.exe");
}

// The default values below HKCU\<key>, keyed by path below HKCU, as the
// registry tool lists them: blocks of a "HKEY_CURRENT_USER\..." line and
// "    (Default)    REG_SZ    value" lines, CRLF line ends, code page 437.
std::map<std::string, std::string> RegQueryDefaults(const std::wstring& key) {
    // /s lists the whole subtree, one block per key.
    const std::wstring command = L"reg query \"HKCU\\" + key + L"\" /s";
    std::string output;
    // Binary mode keeps the CRLF line ends that the parser splits on.
    if (FILE* pipe = _wpopen(command.c_str(), L"rb")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        _pclose(pipe);
    }
    std::map<std::string, std::string> values;
    const std::string hive = "HKEY_CURRENT_USER\\", value = "    (Default)    REG_SZ    ";
    std::string current;
    // Only complete CRLF-terminated lines are parsed. A header line sets the current key and a
    // default line assigns to it. For example, "HKEY_CURRENT_USER\Software\Classes\.xm" followed
    // by "    (Default)    REG_SZ    X" gives values["Software\Classes\.xm"] = "X". Other values,
    // and defaults of other types, are skipped.
    for (size_t start = 0, end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = output.substr(start, end - start);
        if (line.compare(0, hive.size(), hive) == 0)
            current = line.substr(hive.size());
        else if (line.compare(0, value.size(), value) == 0)
            values[current] = line.substr(value.size());
    }
    return values;
}

// The keys the program writes below HKCU\Software\Classes, saved when this is
// made and put back as they were when it goes (a key that was not there is
// removed): the registering case writes the real per-user classes, which on a
// developer's own Windows account hold their associations.
class SavedClasses {
public:
    // Copies each named key that exists into the backup tree and records it in saved_. A key that
    // is absent is not recorded, so the destructor deletes it instead of restoring it. A copy that
    // fails clears complete_.
    SavedClasses() {
        // Clears a backup left at the same path, so the saved tree holds only what this instance
        // copies.
        RegDeleteTreeW(HKEY_CURRENT_USER, backup_.c_str());
        for (const std::wstring& name : Names()) {
            HKEY from;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, (kClasses + name).c_str(), 0, KEY_READ, &from) != ERROR_SUCCESS)
                continue;
            if (CopyTree(from, backup_ + L"\\" + name))
                saved_.insert(name);
            else
                complete_ = false;
            RegCloseKey(from);
        }
    }
    // For each name, first deletes whatever the test left, then copies the saved tree back if
    // there is one. The backup is deleted last, after every restore has read from it.
    ~SavedClasses() {
        for (const std::wstring& name : Names()) {
            RegDeleteTreeW(HKEY_CURRENT_USER, (kClasses + name).c_str());
            HKEY from;
            if (!saved_.count(name) ||
                RegOpenKeyExW(HKEY_CURRENT_USER, (backup_ + L"\\" + name).c_str(), 0, KEY_READ, &from) != ERROR_SUCCESS)
                continue;
            CopyTree(from, kClasses + name);
            RegCloseKey(from);
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, backup_.c_str());
    }
    // A copy would restore and delete the same backup a second time, so copying is not allowed.
    SavedClasses(const SavedClasses&) = delete;
    SavedClasses& operator=(const SavedClasses&) = delete;

    bool Complete() const { return complete_; }  // every existing key was saved

private:
    // The 27 extensions plus the ProgID, which are the keys the registering code writes.
    static std::vector<std::wstring> Names() {
        std::vector<std::wstring> names(std::begin(kExpectedExtensions), std::end(kExpectedExtensions));
        names.push_back(L"Vornelle.MusicFile");
        return names;
    }
    // Creates the destination below HKCU and copies the source's values and subkeys into it. A
    // failure at either step returns false.
    static bool CopyTree(HKEY from, const std::wstring& toPath) {
        HKEY to;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, toPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to, nullptr) !=
            ERROR_SUCCESS)
            return false;
        const bool copied = RegCopyTreeW(from, nullptr, to) == ERROR_SUCCESS;
        RegCloseKey(to);
        return copied;
    }
    // Each instance in the process gets the next number, so the two instances that are alive
    // together in RegistersUnderCurrentUserClasses keep separate backups.
    static int Counter() {
        static int n = 0;
        return ++n;
    }
    // The trailing backslash lets kClasses + name form the full key path.
    const std::wstring kClasses = L"Software\\Classes\\";
    // Members are initialised in declaration order, so this is set before the constructor body
    // uses backup_.
    const std::wstring backup_ =
        L"Software\\VornelleTest" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(Counter());
    std::set<std::wstring> saved_;
    bool complete_ = true;
};

// Registers twice, the second time over existing keys. It then checks the result through the
// registry API and again through the reg tool's listing.
void RegistersAndReadsBack(const std::wstring& exe) {
    EXPECT_TRUE(RegisterFileAssociations());
    EXPECT_TRUE(RegisterFileAssociations());
    ExpectAllKeys(L"Software\\Classes", exe);

    // The build tree's path is ASCII, so the tool's code page changes nothing.
    const std::string exeText = WideToUtf8(exe);
    const std::map<std::string, std::string> listed = RegQueryDefaults(L"Software\\Classes");
    // A key that is absent from the listing reads as "<missing>", the same marker DefaultValue
    // uses.
    auto at = [&](const std::string& key) {
        const auto it = listed.find("Software\\Classes\\" + key);
        return it == listed.end() ? std::string("<missing>") : it->second;
    };
    EXPECT_EQ(at("Vornelle.MusicFile"), "Vornelle Music File");
    EXPECT_EQ(at("Vornelle.MusicFile\\DefaultIcon"), exeText + ",0");
    EXPECT_EQ(at("Vornelle.MusicFile\\shell\\open\\command"), "\"" + exeText + "\" \"%1\"");
    for (const wchar_t* extension : kExpectedExtensions)
        EXPECT_EQ(at(WideToUtf8(extension)), "Vornelle.MusicFile") << WideToUtf8(extension);
}

// The order matters. real saves the user's own keys first. Only then does the test build a known
// starting state, which before saves in turn. Leaving the inner block restores that state for the
// checks. real's destructor puts the user's keys back when the test returns.
TEST(FileAssociationTest, RegistersUnderCurrentUserClasses) {
    std::wstring exe;
    ASSERT_TRUE(ReadModuleFileName(nullptr, exe));
    const SavedClasses real;
    // A failed backup ends the test here, before any key is changed.
    ASSERT_TRUE(real.Complete()) << "the current associations could not be saved: nothing is written";

    // An association the user had before comes back afterwards with its value
    // and subkey, and the keys that were not there are gone again.
    const std::wstring classes = L"Software\\Classes\\";
    // Removes these three keys so their state is known. .mod is then created with a user's
    // association, while .xm and the ProgID stay absent.
    for (const wchar_t* name : {L".mod", L".xm", L"Vornelle.MusicFile"})
        RegDeleteTreeW(HKEY_CURRENT_USER, (classes + name).c_str());
    // "Other.Player" is 12 characters plus the terminator, 13 times 2 bytes, so 26.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (classes + L".mod").c_str(), nullptr, REG_SZ, L"Other.Player", 26),
              ERROR_SUCCESS);
    // A named REG_NONE value with no data. It is the only value of its key, which the count at the
    // end relies on.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (classes + L".mod\\OpenWithProgids").c_str(), L"Other.Player",
                              REG_NONE, nullptr, 0),
              ERROR_SUCCESS);
    {
        const SavedClasses before;
        ASSERT_TRUE(before.Complete());
        RegistersAndReadsBack(exe);
    }
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, classes + L".mod"), L"Other.Player");
    EXPECT_EQ(ValueCount(HKEY_CURRENT_USER, classes + L".mod\\OpenWithProgids"), 1u);
    // These did not exist when before was made, so its destructor must have deleted them, and
    // opening them must report ERROR_FILE_NOT_FOUND.
    for (const wchar_t* name : {L".xm", L"Vornelle.MusicFile"}) {
        HKEY key;
        const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, (classes + name).c_str(), 0, KEY_READ, &key);
        if (opened == ERROR_SUCCESS) RegCloseKey(key);
        EXPECT_EQ(opened, ERROR_FILE_NOT_FOUND) << WideToUtf8(name);
    }
}

}  // namespace
