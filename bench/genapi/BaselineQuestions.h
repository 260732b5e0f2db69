// Access questions asked of one node through a map of the node-map engine as
// it was before access answers were kept (built from the project's history
// into namespaces of its own, see CMakeLists.txt), so that a benchmark can
// ask today's engine and that one the same questions side by side.
#pragma once

#include <memory>
#include <string>

namespace genapibench {

class BaselineQuestions {
public:
    // A map of the description on a port that reads zeros; node is the
    // node asked.
    BaselineQuestions(const std::string& description, const std::string& node);
    ~BaselineQuestions();
    BaselineQuestions(const BaselineQuestions&) = delete;
    BaselineQuestions& operator=(const BaselineQuestions&) = delete;

    // The node's access mode, as the number of the engine's EAccessMode.
    int ask();

private:
    struct Map;
    std::unique_ptr<Map> m_Map;
};

} // namespace genapibench
