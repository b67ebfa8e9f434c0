#pragma once
// igraph keeps its error handlers, its attribute table and its random numbers
// in globals, and the Debian build is not thread-safe. Every use of igraph in
// the program therefore runs inside an IgraphSession: one session at a time,
// with handlers that turn igraph's errors into text instead of aborting.

#include <mutex>
#include <string>
#include <vector>

#include <igraph.h>

namespace attainex {

class IgraphSession {
public:
    // Waits until no other session runs, then installs the handlers and the
    // attribute table; the destructor puts back what was there before.
    IgraphSession();
    ~IgraphSession();
    IgraphSession(const IgraphSession&) = delete;
    IgraphSession& operator=(const IgraphSession&) = delete;

    // Why a call of this session failed with `code`: the first error igraph
    // reported (escaped, as it may quote a file's bytes), else igraph's text
    // for the code.
    std::string Reason(igraph_error_t code) const;

    // The warnings igraph gave in this session, escaped; at most 20.
    const std::vector<std::string>& Warnings() const;

private:
    std::lock_guard<std::mutex> lock_;
    igraph_error_handler_t* oldError_ = nullptr;
    igraph_warning_handler_t* oldWarning_ = nullptr;
    igraph_attribute_table_t* oldTable_ = nullptr;
};

}  // namespace attainex
