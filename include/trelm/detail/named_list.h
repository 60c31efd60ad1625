// What the two typed named lists, named<T> and directory<T>, add to every
// typed list: the name field and lookup by name. Not part of the public
// interface; compiled into hosts.

#ifndef TRELM_DETAIL_NAMED_LIST_H
#define TRELM_DETAIL_NAMED_LIST_H

#include <cstddef>
#include <string_view>

#include "trelm/detail/chain.h"
#include "trelm/detail/names.h"
#include "trelm/detail/typed_list.h"

namespace trelm {
namespace detail {

template <class Kind>
class named_list : public typed_list<Kind> {
  using base = typed_list<Kind>;
  using held = typename Kind::held;

 public:
  using typename base::const_handle;
  using typename base::handle;
  using typename base::size_type;

  named_list(named_list&&) noexcept = default;
  named_list& operator=(named_list&&) noexcept = default;

  // The longest name that fits: the field width minus its zero (0 when no
  // name fits).
  size_type name_capacity() const noexcept {
    return this->name_width() > 0 ? static_cast<size_type>(this->name_width() - 1) : 0;
  }

  // The element filed first, in insertion order, under exactly `key` (the
  // object's address for named<T>, the stored pointer for directory<T>);
  // null on a miss and for a null key (and, for directory<T>, when null is
  // filed there). A name ends at its field's first zero; a key that does
  // not fit the field or holds a zero byte names nothing.
  // Cursor: not touched, so it may run inside a first()/next() walk and on
  // a const list. Cost: a scan of the names up to the hit.
  [[nodiscard]] handle find(std::string_view key) noexcept { return this->get(find_slot(key, this->count())); }
  [[nodiscard]] const_handle find(std::string_view key) const noexcept {
    return this->get_const(find_slot(key, this->count()));
  }
  [[nodiscard]] handle find(const char* key) noexcept { return key == nullptr ? nullptr : find(std::string_view(key)); }
  [[nodiscard]] const_handle find(const char* key) const noexcept {
    return key == nullptr ? nullptr : find(std::string_view(key));
  }

  // The cursor walks with names: as first() and next(), and each stores the
  // element's name in *name when `name` is not null (null at the end).
  // Move the cursor. Constant.
  using base::first;
  using base::next;
  handle first(char** name) noexcept {
    chain::rewind(this->untyped());
    return next(name);
  }
  handle next(char** name) noexcept {
    unsigned char* s = chain::step(this->untyped(), this->slots().width());
    if (name != nullptr) *name = reinterpret_cast<char*>(s);
    return this->get(s);
  }

 protected:
  template <class>
  friend class named_view_base;

  template <class... Args>
  explicit named_list(Args... args) noexcept : base(args...) {}

  // Stores an element: the name field, then write(object). The slot, or
  // null with nothing stored when `name` cannot be found again by the bytes
  // given (see names::terminated) or no block could be had.
  template <class Write>
  unsigned char* add_named(std::string_view name, Write&& write) noexcept {
    const int field = this->name_width();
    if (!names::fits(name.size(), field) || (!name.empty() && std::memchr(name.data(), '\0', name.size()))) {
      return nullptr;
    }
    return this->append([&](unsigned char* s) {
      names::write(s, name.data(), name.size(), field);
      write(s + field);
    });
  }

  // The slot of the first of the first `n` elements whose name is exactly
  // `key`, or null. Cursor-free.
  unsigned char* find_slot(std::string_view key, int n) const noexcept {
    char field[names::kElementMax];
    if (!names::terminated(key, this->name_width(), field)) return nullptr;
    return names::search(this->chain_head(), n, this->slots().width(), this->chain_blocksize(), this->name_width(),
                         field, key.size());
  }
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_NAMED_LIST_H
