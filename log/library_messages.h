#pragma once
// libxlsxwriter prints its own "[ERROR]" and "[WARNING]" lines to standard error. The log says what went wrong in
// its own words, so while the library works those lines are caught here instead of reaching the terminal raw.

#include <string>

namespace loadpanel::log {

class LibraryMessages {
public:
    LibraryMessages(); // from here on, standard error is caught (where it can be; else it is left as it is)
    ~LibraryMessages();
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    // Ends the catch: the library's lines, each without its "[ERROR]" tag and joined with "; ". Whatever else
    // was written to standard error meanwhile goes on to it unchanged.
    std::string Take();

private:
    void Restore();

    int saved_ = -1; // the real standard error
    int read_ = -1;  // what was written meanwhile
    std::string caught_;
};

} // namespace loadpanel::log
