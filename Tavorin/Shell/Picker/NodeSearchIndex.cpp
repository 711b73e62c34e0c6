#include "Shell/Picker/NodeSearchIndex.h"

#include "Kit/NodeSummary.h"

namespace tavorin {

NodeSearchIndex::NodeSearchIndex(const std::vector<clientcore::NodeProfile>& nodes) {
    addUpTo(nodes, nodes.size());
}

void NodeSearchIndex::addUpTo(const std::vector<clientcore::NodeProfile>& nodes, std::size_t end) {
    if (records_.empty()) {
        records_.reserve(nodes.size());
        // Most nodes' name and line fit in this; pages set aside and never written cost nothing,
        // and the buffer seldom grows, so seldom copies what it holds.
        text_.reserve(nodes.size() * 128);
    }
    for (std::size_t position = records_.size(); position < end; ++position) {
        const clientcore::NodeProfile& node = nodes[position];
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
