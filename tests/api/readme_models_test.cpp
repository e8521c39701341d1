// The README's table of simulated cameras against the registered rows: every product ID on one
// line, that line showing the row's name, and no ID that no row holds. A model added without its
// line, or an ID or name changed on one side only, fails.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/registry.h"

namespace kestrio {
namespace readme_models_test {

struct TableLine {
    std::string model;
    std::string shownAs;
    std::string productIds;
};

std::vector<std::string> Cells(const std::string &line)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '|')) {
        const size_t first = cell.find_first_not_of(' ');
        const size_t last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

// The model lines of the table under the README's "Simulated cameras" heading.
std::vector<TableLine> ReadTable()
{
    std::ifstream in(KESTRIO_README_PATH);
    std::vector<TableLine> lines;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## Simulated cameras";
            continue;
        }
        if (!inSection || line.rfind("| ", 0) != 0 || line.rfind("| model |", 0) == 0)
            continue;
        const std::vector<std::string> cells = Cells(line);
        if (cells.size() >= 4)
            lines.push_back({cells[1], cells[2], cells[3]});
    }
    return lines;
}

// The name a row is shown under, as its line writes it: a USB 2.0-port row's name without its
// "(USB2.0)", trailing blanks dropped.
std::string ShownStem(std::string name)
{
    const std::string usb2 = "(USB2.0)";
    if (name.size() >= usb2.size() && name.compare(name.size() - usb2.size(), usb2.size(), usb2) == 0)
        name.resize(name.size() - usb2.size());
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

TEST(ReadmeModels, TableHoldsEveryRegisteredProductIdUnderItsShownName)
{
    const std::vector<TableLine> lines = ReadTable();
    ASSERT_FALSE(lines.empty()) << "no table under \"## Simulated cameras\" in " << KESTRIO_README_PATH;

    std::map<unsigned, size_t> lineOfId;
    const std::regex hexId("\\b[0-9a-f]{4}\\b");
    for (size_t i = 0; i < lines.size(); ++i)
        for (std::sregex_iterator m(lines[i].productIds.begin(), lines[i].productIds.end(), hexId), end; m != end;
             ++m)
            EXPECT_TRUE(lineOfId.emplace(std::stoul(m->str(), nullptr, 16), i).second)
                << m->str() << " on two lines";

    const ModelTable &table = LibraryModelTable();
    size_t models = 0;
    std::map<unsigned, bool> registered;
    for (size_t r = 0; r < table.count; ++r) {
        const ModelTableRow &row = table.rows[r];
        if (!(row.model->flags & ModelFlagUsb2Port))
            ++models;
        for (uint16_t id : row.productId) {
            if (id == 0)
                continue;
            registered[id] = true;
            SCOPED_TRACE(testing::Message() << row.model->name << " " << std::hex << id);
            const auto line = lineOfId.find(id);
            ASSERT_NE(line, lineOfId.end()) << "product ID missing from the table";
            EXPECT_NE(lines[line->second].shownAs.find(ShownStem(row.model->name)), std::string::npos)
                << "line of " << lines[line->second].model << " shows " << lines[line->second].shownAs;
        }
    }
    for (const auto &entry : lineOfId)
        EXPECT_TRUE(registered.count(entry.first)) << std::hex << entry.first << " is in the table but no row's";
    EXPECT_EQ(lines.size(), models) << "one line per model";
}

}  // namespace readme_models_test
}  // namespace kestrio
