/*
 * Keeps entries in a circular doubly linked list whose head is a sentinel inside entry_list, so an
 * empty list is the head linked to itself. Nodes and their text copies are created by entry_add
 * and released by entry_list_free; indexes are found by walking from the head, so lookups take
 * time linear in the list length.
 */
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "screens/list_screen.h"

void entry_list_init(entry_list* list)
{
    list->head = list_entry{};
    // With both links on the head, inserts and unlinks need no null checks.
    list->head.next = list->head.prev = &list->head;
}

list_entry* entry_add(entry_list* list, const char* text, unsigned flags)
{
    list_entry* entry = new (std::nothrow) list_entry{};
    if (entry == nullptr)
        return nullptr;
    // A null text is stored as an empty copy; the copy is released with free while the node itself
    // uses new and delete.
    entry->text = strdup(text ? text : "");
    if (entry->text == nullptr) {
        delete entry;
        return nullptr;
    }
    entry->flags = flags;
    // Linking in before the sentinel appends the entry at the end.
    entry->next = &list->head;
    entry->prev = list->head.prev;
    list->head.prev->next = entry;
    list->head.prev = entry;
    return entry;
}

void entry_list_free(entry_list* list)
{
    list_entry* e = list->head.next;
    while (e != &list->head) {
        list_entry* next = e->next;
        std::free(e->text);
        delete e;
        e = next;
    }
    // Re-initialising leaves the list empty and ready for reuse.
    entry_list_init(list);
}

int entry_count(const entry_list* list)
{
    int n = 0;
    for (const list_entry* e = list->head.next; e != &list->head; e = e->next)
        ++n;
    return n;
}

list_entry* entry_at(const entry_list* list, int index)
{
    int i = 0;
    for (list_entry* e = list->head.next; e != &list->head; e = e->next, ++i) {
        if (i == index)
            return e;
    }
    // A negative index or one past the end yields nullptr.
    return nullptr;
}

int entry_index(const entry_list* list, const list_entry* entry)
{
    int i = 0;
    for (const list_entry* e = list->head.next; e != &list->head; e = e->next, ++i) {
        if (e == entry)
            return i;
    }
    return -1;
}

namespace {

void unlink(list_entry* e)
{
    e->prev->next = e->next;
    e->next->prev = e->prev;
}

void insert_before(list_entry* position, list_entry* e)
{
    e->next = position;
    e->prev = position->prev;
    position->prev->next = e;
    position->prev = e;
}

}  // namespace

void entry_list_sort(entry_list* list)
{
    // Repeated passes, moving an entry behind its successor while the pair is
    // out of order: stable, and lists are short.
    bool moved = true;
    while (moved) {
        moved = false;
        for (list_entry* e = list->head.next; e != &list->head && e->next != &list->head;) {
            list_entry* next = e->next;
            // Compared without regard to case; equal texts never swap, which keeps the sort
            // stable.
            if (strcasecmp(e->text, next->text) > 0) {
                unlink(e);
                // next->next is the entry after the pair, so e lands right after next; e is not
                // advanced and may keep sinking within the same pass.
                insert_before(next->next, e);
                moved = true;
            } else {
                e = next;
            }
        }
    }
}

void entry_list_directories_first(entry_list* list)
{
    list_entry* first_other = nullptr;
    for (list_entry* e = list->head.next; e != &list->head;) {
        list_entry* next = e->next;
        // Each directory is moved in front of the first non-directory seen, keeping directories in
        // their order: f1 d1 f2 d2 becomes d1 d2 f1 f2.
        if (!(e->flags & LE_DIRECTORY)) {
            if (first_other == nullptr)
                first_other = e;
        } else if (first_other != nullptr) {
            unlink(e);
            insert_before(first_other, e);
        }
        e = next;
    }
}
