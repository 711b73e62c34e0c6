#include "Shell/Picker/NodeSearchIndex.h"

#include "Shell/Kit/NodeSummary.h"

namespace tavorin {

NodeSearchIndex::NodeSearchIndex(const std::vector<clientcore::NodeProfile>& nodes) {
    records_.reserve(nodes.size());
    // Beyond its name and host, a node's line takes its labels, separators and port: some
    // 40 bytes set aside keep the buffer from growing, and so from copying what it holds.
    std::size_t room = 0;
    for (const clientcore::NodeProfile& node : nodes) room += node.name.size() + node.host.size() + 40;
    text_.reserve(room);
    for (const clientcore::NodeProfile& node : nodes) {
        const std::size_t name = text_.size();
        text_ += node.name;
        const std::size_t line = text_.size();
        const NodeSummary::LineParts parts = NodeSummary::appendLine(node, text_);
        records_.push_back({.name = name,
                            .line = line,
                            .kindEnd = parts.kindEnd,
                            .host = parts.host,
                            .hostLength = node.host.size(),
                            .kind = node.kind,
                            .plugin = node.options && node.options->plugin});
    }
}

std::size_t NodeSearchIndex::end(std::size_t position) const {
    return position + 1 < records_.size() ? records_[position + 1].name : text_.size();
}

std::string_view NodeSearchIndex::name(std::size_t position) const {
    const Record& record = records_[position];
    return std::string_view(text_).substr(record.name, record.line - record.name);
}

std::string_view NodeSearchIndex::host(std::size_t position) const {
    const Record& record = records_[position];
    return std::string_view(text_).substr(record.host, record.hostLength);
}

std::string_view NodeSearchIndex::kindText(std::size_t position) const {
    const Record& record = records_[position];
    return std::string_view(text_).substr(record.line, record.kindEnd - record.line);
}

std::string_view NodeSearchIndex::line(std::size_t position) const {
    const Record& record = records_[position];
    return std::string_view(text_).substr(record.line, end(position) - record.line);
}

}  // namespace tavorin
