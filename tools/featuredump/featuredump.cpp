// featuredump: writes a camera's feature tree into Camera.csv, with a trace
// of the walk in LOGFile.txt.
#include "ConsoleSelection.h"
#include "OutputFile.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

using namespace KYR;

namespace {

// Both names are relative, so the files land in the current directory, and those of an earlier run
// are overwritten.
constexpr const char* CSV_NAME = "Camera.csv";
constexpr const char* LOG_NAME = "LOGFile.txt";

// Names of every feature met so far, in the order met; a name is entered
// once. The table grows with the camera: a name that was not remembered
// would be walked into again, and a cycle through it would never end.
std::vector<std::string> FeatStrings;
// Answers whether a name was met without searching the ordered list. addFeatString keeps the two
// in step. They live as long as the program, so a second walk would skip whatever the first one
// met.
std::unordered_set<std::string> FeatStringIndex;

bool FeatStringAvailable(const char* name)
{
    return FeatStringIndex.count(name) != 0;
}

void addFeatString(const char* name)
{
    // insert reports in `second` whether the name is new, so a repeated one is not appended again.
    if (FeatStringIndex.insert(name).second) {
        FeatStrings.emplace_back(name);
    }
}

// Parents whose children get a row but are not walked into themselves. The names are compared in
// full.
const char* const STOP_LIST[] = {"GainAutoAvailable", "LUTDatasetNameAvailable", "GevInterfaceBaseAddress"};

// Indexed by the numeric feature type, so the order is fixed: 11 entries for the types 0 to 10,
// the same bounds typeName tests. A new type needs both changed.
const char* const TYPE_NAMES[] = {"KYR_UNKNOWN_TYPE",     "KYR_BOOLEAN_TYPE",   "KYR_INT_TYPE", "KYR_FLOAT_TYPE",
                                  "KYR_STRING_TYPE",      "KYR_ENUMERATION_TYPE", "KYR_ENUMENTRY_TYPE",
                                  "KYR_CATEGORY",         "KYR_COMMAND",        "KYR_REGISTER", "KYR_PORT"};

const char* typeName(int32_t type)
{
    return type >= 0 && type <= 10 ? TYPE_NAMES[type] : "KYR_UNKNOWN_TYPE";
}

// Looks a value up in a word table whose length is taken from the array itself. With the five
// access words, 3 gives "READ_WRITE;" while 5 or -1 gives `otherwise`. The sign is tested before
// the cast, which would turn a negative value into a huge index.
template <size_t N>
const char* word(const char* const (&words)[N], int32_t value, const char* otherwise)
{
    return value >= 0 && static_cast<size_t>(value) < N ? words[value] : otherwise;
}

// In this and the next tables the position is the numeric value, and the words bring their own
// semicolon, so writeRow adds none after them.
const char* const TYPE_WORDS[] = {"UNKNOWN;", "BOOLEAN;",   "INT;",     "FLOAT;",    "STRING;", "ENUM;",
                                  "ENUMENTRY;", "CATEGORY;", "COMMAND;", "REGISTER;", "PORT;"};
const char* const VISIBILITY_WORDS[] = {"UNKNOWN;", "BEGINNER;", "EXPERT;", "GURU;", "DEVELOPER;", "INVISIBLE;"};
const char* const ACCESS_WORDS[] = {"UNKNOWN;", "NOT_AVAILABLE;", "READ_ONLY;", "READ_WRITE;", "WRITE_ONLY;"};
const char* const NOTATION_WORDS[] = {"AUTOMATIC;", "FIXED;", "SCIENTIFIC;"};
const char* const REPRESENTATION_WORDS[] = {"LINEAR;", "LOGARITHMIC;", "BOOLEAN;", "PURENUMBER;",
                                            "HEX;",    "IP;",          "MAC;"};

// Names 27 columns. writeRow has to produce the same number of semicolons in the same order, or
// the values slip under the wrong heading.
const char* const CSV_HEADER =
    "Level;Name;Type;"
    "visibility; access;"
    "display Notation; representation; display precision;"
    "value Int; increment Int; minimum Int; maximumInt;"
    "value Float; increment Float; minimum Float; maximum Float;"
    "value String; maximum StringLength;"
    "Enum Counter; Enum Index;"
    "display Name; tooltip; isFeature;IsLittleEndian;"
    "value Unit; feature RegLength; feature RegAddress;";

} // namespace

// Replaces, in place, the first character of every occurrence of `pattern`
// in `text` by the first character of `replacement`, tracing each on the
// console.
void ReplaceChars(char* text, char* pattern, char* replacement)
{
    // An empty pattern is turned away because strstr finds it everywhere, which would keep the
    // loop below running.
    if (text == nullptr || pattern == nullptr || replacement == nullptr || pattern[0] == '\0') {
        return;
    }
    char* found = std::strstr(text, pattern);
    if (found == nullptr) {
        return;
    }
    char* last = found;
    while (found != nullptr) {
        std::cout << text << ":  " << pattern << " found at position  " << (found - text) << std::endl;
        *found = replacement[0];
        last = found;
        // The search resumes at the place just changed and gets past it because that character no
        // longer matches. The replacement must therefore begin with a different character than the
        // pattern.
        found = std::strstr(found, pattern);
    }
    if (last != text) {
        std::cout << "New String: " << text << std::endl << std::string(35, '+') << std::endl << std::endl;
    }
}

namespace {

// Walks the tree and writes a row for each available feature met for the first time. The two
// streams are held by reference and the device handle is not closed here, so the caller keeps all
// three alive during the walk.
class FeatureDump {
public:
    FeatureDump(kyrHandle device, std::ostream& trace, std::ostream& csv)
        : m_device(device), m_trace(trace), m_csv(csv), m_param(new kyrFeatureParameter())
    {
    }

    // Depth first from `root`, one child-name text per level as before, but
    // on a stack of its own: a description may nest deeper than the
    // thread's stack would allow.
    void walk(const std::string& root, int32_t rootLevel)
    {
        // One open parent: its name, the level its children are written with, and the index of the
        // child to ask for next.
        struct Level {
            std::string parent;
            int32_t level;
            uint32_t next;
        };
        std::vector<Level> levels{Level{root, rootLevel, 0}};
        while (!levels.empty()) {
            // Copies and not references, because push_back and pop_back below may invalidate what
            // points into the vector.
            const std::string parent = levels.back().parent;
            const int32_t level = levels.back().level;
            // The index advances before anything else, so the `continue` statements below cannot
            // ask for the same child twice.
            const uint32_t i = levels.back().next++;
            char child[512] = {};
            kyrFeatureType type = KYR_UNKNOWN_TYPE;
            const kyrErr iterErr = kyrIterateFeatureTree(m_device, parent.c_str(), i, child, sizeof(child), &type,
                                                         KYR_REMOTE_DEVICE_MODULE);
            // An error is also the normal end of a level: with two children, indexes 0 and 1
            // succeed and index 2 fails, which drops the parent from the stack. The first request
            // for the root is kept apart, since main uses it to tell an empty table from an
            // unreadable one.
            if (iterErr != KYR_SUCCESS) {
                if (levels.size() == 1 && i == 0) {
                    m_rootError = iterErr;
                }
                m_trace << "kyrIterateFeatureTree: " << parent << " level: " << level << ", " << i
                        << ", featName: " << static_cast<int32_t>(iterErr) << " \n";
                m_trace << "reduce lvl = " << level << ", index=" << (i + 1) << " \n";
                levels.pop_back();
                continue;
            }
            m_trace << "kyrIterateFeatureTree: " << parent << " level: " << level << ", " << i
                    << ", featName: " << child << ", type: " << typeName(type) << "  \n";
            if (type == KYR_UNKNOWN_TYPE) {
                m_trace << "KYR_UNKNOWN_TYPE: " << parent << " level: " << level << ", " << i
                        << ", featName: " << child << ", type: " << "KYR_UNKNOWN_TYPE" << "  \n";
                continue;
            }
            const kyrErr paramErr = kyrGetFeatureParameter(m_device, child, m_param.get(), KYR_REMOTE_DEVICE_MODULE);
            if (paramErr != KYR_SUCCESS) {
                std::cout << "Error getting feature parameter: " << child << static_cast<int32_t>(paramErr) << std::endl;
                m_trace << "Error getting feature parameter: " << child << " error: " << static_cast<int32_t>(paramErr)
                        << " \n";
            }
            kyrFeatureParameter& p = *m_param;
            // Keeps a feature that hangs under several parents to a single row and breaks cycles,
            // since a known name is not descended into again.
            if (FeatStringAvailable(p.name)) {
                m_trace << "++FeatStringAvailable++: " << parent << ", featName: " << p.name << ", level: " << level
                        << ", " << i << " \n";
                continue;
            }
            // Remembered before cleanTexts may change the name, so later lookups compare the text
            // as the SDK gave it.
            addFeatString(p.name);
            // An unavailable feature gets no row and its children are not visited from here. Its
            // name stays remembered, so it is skipped without a new look when it turns up again.
            if (p.accessMode == KYR_ACCESSMODE_UNKNOWN || p.accessMode == KYR_ACCESSMODE_NOT_AVAILABLE) {
                continue;
            }
            cleanTexts(p);
            writeRow(level, type, p);
            ++m_rows;
            if (!isStopped(parent)) {
                // Pushing makes the child the top of the stack, so its own children are written
                // before its next sibling. Children of "Root" have level 0, theirs level 1. The
                // name comes from `child`, which cleanTexts has not touched.
                levels.push_back(Level{child, level + 1, 0});
            }
        }
    }

    // The result of asking for the first child of the walk's root: a camera
    // whose description could not be read has no "Root" to walk.
    kyrErr rootError() const { return m_rootError; }
    size_t rows() const { return m_rows; }

private:
    static bool isStopped(const std::string& name)
    {
        for (const char* stop : STOP_LIST) {
            if (name == stop) {
                return true;
            }
        }
        return false;
    }

    static void cleanTexts(kyrFeatureParameter& p)
    {
        // Writable arrays, because ReplaceChars takes plain char pointers. A line feed would break
        // a row in two and a semicolon would add a column; a blank takes the place of one
        // character, so the texts keep their length.
        char blank[] = " ";
        char lineFeed[] = "\n";
        char tab[] = "\t";
        char semicolon[] = ";";
        for (char* pattern : {lineFeed, tab, semicolon}) {
            for (char* text : {p.valueString, p.displayName, p.name, p.tooltip}) {
                ReplaceChars(text, pattern, blank);
            }
        }
    }

    // Builds a complete row in memory and writes it in one go. The value columns depend on the
    // type: those that do not apply are left empty but keep their semicolons. A KYR_INT_TYPE row
    // has four integers followed by 4 + 2 + 2 empty columns.
    void writeRow(int32_t level, kyrFeatureType type, const kyrFeatureParameter& p)
    {
        std::string row;
        row.reserve(1024);
        row += std::to_string(level) + ";" + p.name + ";";
        row += word(TYPE_WORDS, type, "UNKNOWN;");
        row += word(VISIBILITY_WORDS, p.visibility, "UNKNOWN;");
        row += word(ACCESS_WORDS, p.accessMode, "UNKNOWN;");
        row += word(NOTATION_WORDS, p.displayNotation, "UNKNOWN;");
        row += word(REPRESENTATION_WORDS, p.representation, "UNDEFINED;");
        row += std::to_string(static_cast<int>(p.displayPrecision)) + ";";

        // Booleans share the integer columns, so their state appears under "value Int".
        const bool isInt = type == KYR_BOOLEAN_TYPE || type == KYR_INT_TYPE;
        const bool isFloat = type == KYR_FLOAT_TYPE;
        const bool isString = type == KYR_STRING_TYPE;
        const bool isEnum = type == KYR_ENUMERATION_TYPE;
        if (isInt) {
            row += std::to_string(p.valueInt) + ";" + std::to_string(p.incrementInt) + ";" +
                   std::to_string(p.minimumInt) + ";" + std::to_string(p.maximumInt) + ";";
        } else {
            row += ";;;;";
        }
        if (isFloat) {
            // Large enough for the longest doubles: %f needs up to 317 characters (sign, 309
            // digits, point, 6 decimals), so four with their semicolons and the final zero take
            // 1273 of the 1600 bytes.
            char text[4 * 400];
            std::snprintf(text, sizeof(text), "%f;%f;%f;%f;", p.valueFloat, p.incrementFloat, p.minimumFloat,
                          p.maximumFloat);
            row += text;
        } else {
            row += ";;;;";
        }
        if (isString) {
            row += std::string(p.valueString) + ";" + std::to_string(p.maximumStringLength) + ";";
        } else {
            row += ";;";
        }
        if (isEnum) {
            row += std::to_string(p.enumCounter) + ";" + std::to_string(static_cast<int>(p.enumIndex)) + ";";
        } else {
            row += ";;";
        }
        row += std::string(p.displayName) + ";" + p.tooltip + ";" + (p.isFeature ? "1" : "0") + ";" +
               (p.isLittleEndian ? "1" : "0") + ";";
        // "0x", 16 hexadecimal digits and the final zero need 19 bytes.
        char address[32];
        std::snprintf(address, sizeof(address), "0x%" PRIx64, static_cast<uint64_t>(p.featureRegAddress));
        row += std::string(p.valueUnit) + ";" + std::to_string(p.featureRegLength) + ";" + address + ";";
        // Written without a flush; a failed write shows up when main closes the file.
        m_csv << row << "\n";
    }

    kyrHandle m_device;
    std::ostream& m_trace;
    std::ostream& m_csv;
    // One record on the heap, reused for the features in turn. Its contents hold until the next
    // kyrGetFeatureParameter call.
    std::unique_ptr<kyrFeatureParameter> m_param;
    kyrErr m_rootError = KYR_SUCCESS;
    // Counts feature rows; the header line is written by main and not included.
    size_t m_rows = 0;
};

// Also returns at the end of the input, so a run without a terminal does not hang.
void waitForEnter()
{
    std::string line;
    std::getline(std::cin, line);
}

} // namespace

int main()
{
    kyrErr err = kyrInit(KYR_LOG_VERBOSE, nullptr, nullptr);
    if (err != KYR_SUCCESS) {
        std::cout << "Failed to init library!" << std::endl;
        return err;
    }
    KYRTools::SelectionOptions options;
    options.showProducerAddress = false;
    kyrHandle device = KYR_EMPTY_HANDLE;
    err = KYRTools::openRequiredCamera(device, options);
    if (err != KYR_SUCCESS) {
        return err;
    }

    // A trace that cannot be created is skipped; the table is what counts.
    // Neither waits for anything: a FIFO, a folder or a device in a file's
    // place is a file that cannot be created.
    KYRTools::OutputFile traceFile;
    // The result is ignored on purpose: without a file the stream has no buffer and drops what the
    // walk traces.
    traceFile.open(LOG_NAME);
    KYRTools::OutputFile csvFile;
    if (!csvFile.open(CSV_NAME)) {
        std::cout << "open of Output file: " << CSV_NAME << " failed!" << std::endl;
        std::cout << "Press 'ENTER' to continue !!" << std::endl;
        std::cout << "press enter to exit" << std::endl;
        waitForEnter();
        return -1;
    }
    std::cout << "Output file: " << CSV_NAME << " successful opened!" << std::endl;
    std::ostream& trace = traceFile.stream();
    std::ostream& csv = csvFile.stream();
    csv << CSV_HEADER << "\n";

    FeatureDump dump(device, trace, csv);
    dump.walk("Root", 0);
    if (dump.rows() == 0 && dump.rootError() != KYR_SUCCESS) {
        // The walk of "Root" ended at once, as it does for an empty "Root".
        // Only a "Root" that cannot be read means the camera's description
        // is missing or broken, and an empty table is no result.
        std::unique_ptr<kyrFeatureParameter> root(new kyrFeatureParameter());
        // Reading "Root" itself tells the two cases apart. If it succeeds, the table with its
        // header alone is a valid result and the normal ending follows. If it fails, files, device
        // and SDK are closed and the error of the first iteration becomes the exit code.
        if (kyrGetFeatureParameter(device, "Root", root.get(), KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS) {
            csvFile.close();
            traceFile.close();
            kyrCloseDevice(device);
            kyrClose();
            std::cout << "Failed to read the features of the camera! Error: "
                      << static_cast<int32_t>(dump.rootError()) << std::endl;
            return dump.rootError();
        }
    }

    // Closing writes the last block, so just now is it known whether the table is complete. The
    // answer is kept until the camera and the SDK are closed, so neither stays open while the
    // program waits for a key.
    const bool written = csvFile.close();
    traceFile.close();
    kyrCloseDevice(device);
    kyrClose();
    if (!written) {
        std::cout << "Writing of Output file: " << CSV_NAME << " failed!" << std::endl;
        std::cout << "press enter to exit" << std::endl;
        waitForEnter();
        return -1;
    }

    std::cout << "press enter to exit" << std::endl;
    waitForEnter();
    return 0;
}
