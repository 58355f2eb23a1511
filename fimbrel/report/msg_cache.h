// Catalog texts read once, on first use, and kept until the owner resets the
// cache: format strings and name tables that are asked for per device or
// per line. The owner's loader fills the slots; a slot it leaves empty reads
// as "".
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

class msg_text_cache {
public:
    using loader = void (*)(msg_text_cache& cache);

    constexpr msg_text_cache(std::size_t slots, loader load) : slots_(slots), load_(load) {}

    // The text of a slot, loading every slot on the first call.
    const char* text(std::size_t slot)
    {
        if (!loaded_) {
            loaded_ = true;
            texts_.assign(slots_, std::string());
            load_(*this);
        }
        return texts_[slot].c_str();
    }

    // For loaders: keeps a copy of text, at most limit characters of it.
    void keep(std::size_t slot, const char* text, std::size_t limit = std::string::npos)
    {
        texts_[slot].assign(text, std::min(std::char_traits<char>::length(text), limit));
    }

    // Forgets the texts; the next use reads the catalog again.
    void reset()
    {
        texts_ = {};
        loaded_ = false;
    }

private:
    std::size_t slots_;
    loader load_;
    bool loaded_ = false;
    std::vector<std::string> texts_;
};
