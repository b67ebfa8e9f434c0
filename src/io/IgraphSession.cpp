#include "io/IgraphSession.h"

#include <string_view>

#include "model/NumberText.h"

namespace attainex {
namespace {

// The state of the one session that runs; the lock guards all of it.
std::mutex IgraphLock;
std::string IgraphError;
std::vector<std::string> IgraphWarnings;

void RecordIgraphError(const char* reason, const char*, int, igraph_error_t code) {
    // The first error is the one that says where; later ones are its echoes.
    if (IgraphError.empty()) {
        // The reason may quote the file's own bytes: shown escaped, like every
        // text from a file that reaches a message.
        IgraphError = Escaped(reason ? reason : "");
        if (IgraphError.empty()) IgraphError = igraph_strerror(code);
    }
    IGRAPH_FINALLY_FREE();
}

void RecordIgraphWarning(const char* reason, const char*, int) {
    if (!reason || IgraphWarnings.size() >= 20) return;
    // A GraphML file with an "id" attribute of its own keeps it in place of the
    // element ids; the labels come from "label" first, so nothing is lost.
    if (std::string_view(reason).rfind("Could not add vertex ids", 0) == 0) return;
    IgraphWarnings.push_back(Escaped(reason));
}

}  // namespace

IgraphSession::IgraphSession() : lock_(IgraphLock) {
    IgraphError.clear();
    IgraphWarnings.clear();
    oldError_ = igraph_set_error_handler(&RecordIgraphError);
    oldWarning_ = igraph_set_warning_handler(&RecordIgraphWarning);
    oldTable_ = igraph_set_attribute_table(&igraph_cattribute_table);
}

IgraphSession::~IgraphSession() {
    igraph_set_attribute_table(oldTable_);
    igraph_set_warning_handler(oldWarning_);
    igraph_set_error_handler(oldError_);
}

std::string IgraphSession::Reason(igraph_error_t code) const {
    return IgraphError.empty() ? std::string(igraph_strerror(code)) : IgraphError;
}

const std::vector<std::string>& IgraphSession::Warnings() const { return IgraphWarnings; }

}  // namespace attainex
