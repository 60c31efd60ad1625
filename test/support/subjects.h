// SPDX-License-Identifier: MIT
// The lists behind one face, so that one script (the allocation-failure
// sweep) and one fuzzer can drive any list, untyped or typed, and compare
// every result with the model (model.h). Each adapter also checks that the
// list's own results agree among themselves (obj(i) and [i], a name
// out-parameter and name(), ...) and notes any disagreement in `fault`,
// which compare() and the fuzzer report.

#ifndef TRELM_TEST_SUBJECTS_H
#define TRELM_TEST_SUBJECTS_H

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "bytes.h"
#include "model.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {

// One list behind a uniform face. Elements are read back as their raw bytes
// (for pointer lists, the pointer's bytes).
class subject {
 public:
  virtual ~subject() = default;
  virtual const char* kind() const = 0;  // the list's name, for messages
  // Set when a call's results disagree among themselves (obj(i) and [i],
  // a name out-parameter and name()); compare() reports it.
  std::string fault;
  // The element bytes an add of `obj` under `name` stores; empty when the
  // list's sizes or the arguments make every add fail.
  virtual std::string expected(const unsigned char* obj, const char* name) const = 0;
  virtual bool add(const unsigned char* obj, const char* name) = 0;
  // Each lookup returns false for null; *out is the element's bytes.
  virtual bool first(std::string* out) = 0;
  virtual bool next(std::string* out) = 0;
  virtual bool at(int i, std::string* out) = 0;
  virtual const void* address(int i) = 0;  // where element i is stored
  virtual bool find(const char*, std::string*) { return false; }
  // Whether find() moves the cursor as the untyped find does (rewind, then
  // step to just after the hit); the typed lists' find() never touches it.
  virtual bool find_moves_cursor() const { return true; }
  // Whether an append may use this block from the allocater; the typed
  // value lists give back a block that is not aligned for their T.
  virtual bool accepts_block(const void*) const { return true; }
  // Named lists: writes `bytes` over the front of element i's name field
  // through the name pointer the list hands out (the host's right: the
  // bytes after a new terminator stay). False when there is no element i.
  virtual bool rename(int, const std::string&) { return false; }
  // Named lists: stores a whole element (name field and object, width()
  // bytes) through the objlist part, as a host can. True when it was
  // stored, false when nothing was.
  virtual bool add_whole(const unsigned char*) { return false; }
  // Whether rename() and add_whole() are open to the host: on the untyped
  // named lists, not on the typed ones, which are their chain's one writer.
  virtual bool writes_untyped() const { return false; }
  // Typed lists: hands the list over to untyped code and back, as a host
  // that moves between the two does: the elements are added, in order, to
  // a fresh untyped list of the same sizes and allocater, which this list
  // then adopt()s. False for the untyped lists, and when adopt() refused
  // (then the list is unchanged).
  virtual bool readopt() { return false; }
  // Pointer lists: replace(p, i). Whether the list has it at all:
  virtual bool replaceable() const { return false; }
  virtual bool replace(const unsigned char*, int) { return false; }
  virtual bool named() const { return false; }
  virtual int namesize() const { return 0; }
  virtual int width() const = 0;  // element bytes
  // Whether a stored element reads as null (a stored null pointer).
  virtual bool reads_null(const std::string&) const { return false; }
  virtual void start(int n) = 0;
  virtual int count() = 0;
  virtual void reset() = 0;
  // Moves the list out and back in through a fresh object, so that every
  // later call runs on a move-constructed and move-assigned list.
  virtual void shuffle() = 0;
  // The elements by iteration (begin() to end()), for lists that have it.
  virtual bool iterate(std::vector<std::string>*) { return false; }
  // Typed lists: element `to` reached by iterator arithmetic from position
  // `from` (0 to count()) of the list and of a view, every way there is
  // (+, -, +=, -=, [n], from the end), the differences and the ordering of
  // the iterators checked on the way (a disagreement goes to `fault`).
  // False when the list has no iterators or `to` is no element.
  virtual bool jump(int, int, std::string*) { return false; }
  // Typed lists in debug builds: the list's own check_invariants(), which
  // fails an assertion on a relation broken between its fields, chain,
  // table of blocks, blocks obtained ahead and name index. Nothing
  // otherwise.
  virtual void check_invariants() {}
};

// Element `to` of a range of n elements by iterator arithmetic from `from`,
// read by read(); disagreements among the ways there go to *fault.
template <class Range, class Read>
bool jump_in(const Range& r, int n, int from, int to, Read read, std::string* out, std::string* fault) {
  if (to < 0 || to >= n || from < 0 || from > n) return false;
  const auto b = r.begin(), e = r.end();
  const std::ptrdiff_t d = to - from;
  const auto at = b + from;
  auto plus = at;
  plus += d;
  auto back = plus;
  back -= d;
  const auto there = at + d;
  const auto from_end = e - (n - to);
  if (e - b != n || there - b != to || there - at != d || at - there != -d || !(plus == there) ||
      !(from_end == there) || !(back == at) || (at < there) != (d > 0) || (there <= at) != (d <= 0) ||
      !(there - d == at) || !(d + at == there)) {
    *fault = "iterator arithmetic disagrees with the positions";
  }
  *out = read(*there);
  if (read(at[d]) != *out || read(*from_end) != *out || read(b[to]) != *out) {
    *fault = "iterators at one position read different elements";
  }
  return true;
}

// jump() of a typed list: on the list, then on a view, which must agree.
template <class List, class Read>
bool jump_typed(const List& l, int from, int to, Read read, std::string* out, std::string* fault) {
  const int n = static_cast<int>(l.size());
  if (!jump_in(l, n, from, to, read, out, fault)) return false;
  std::string viewed;
  if (!jump_in(l.snapshot(), n, from, to, read, &viewed, fault) || viewed != *out) {
    *fault = "a view's iterators read another element than the list's";
  }
  return true;
}

template <int N>
using bytes_of = std::array<unsigned char, N>;

// The check of a list that has one (the typed lists).
template <class List>
auto check_list(const List& l, int) -> decltype(l.check_invariants()) {
  l.check_invariants();
}
template <class List>
void check_list(const List&, long) {}

// What a subject does the same way whatever list it owns.
template <class List>
class owning_subject : public subject {
 public:
  void check_invariants() override { check_list(*l_, 0); }
  void start(int n) override { l_->start(n); }
  int count() override { return l_->count(); }
  void reset() override { l_->reset(); }
  void shuffle() override {
    std::unique_ptr<List> moved(new List(std::move(*l_)));
    *l_ = std::move(*moved);
  }

 protected:
  explicit owning_subject(List* l) : l_(l) {}
  std::unique_ptr<List> l_;
};

// The typed layer is checked through the same faces as the lists beneath:
// each typed call against the untyped member it stands for, both against
// the model.
template <class List>
constexpr bool typed_list() {
  return !std::is_same<List, trelm::objlist>::value && !std::is_same<List, trelm::reflist>::value &&
         !std::is_same<List, trelm::namedobjlist>::value && !std::is_same<List, trelm::namedreflist>::value;
}

// The untyped list beneath a list: the list itself, or a typed list's
// untyped(), read-only (typed lists do not convert to it implicitly).
template <class List>
auto& untyped_of(List& l) {
  if constexpr (typed_list<List>()) {
    return l.untyped();
  } else {
    return l;
  }
}

// The name out-parameter of a named list's walks: the typed lists hand
// names out read-only.
template <class List>
using name_out = typename std::conditional<typed_list<List>(), const char*, char*>::type;

// l[i] for an int index, null out of range: the untyped lists' [i]; the
// typed ones' get(i), which takes a size_type, under which a negative index
// is out of range as well. The typed [i] must agree wherever it may be
// asked.
template <class List>
auto index(List& l, int i) {
  if constexpr (typed_list<List>()) {
    auto p = l.get(static_cast<std::size_t>(i));
    if constexpr (std::is_lvalue_reference<decltype(l[std::size_t{}])>::value) {
      if (i >= 0 && i < l.count() && &l[static_cast<std::size_t>(i)] != p) return decltype(p){};
    } else {
      if (i >= 0 && i < l.count() && l[static_cast<std::size_t>(i)] != p) return decltype(p){};
    }
    return p;
  } else {
    return l[i];
  }
}

class objlist_subject : public owning_subject<trelm::objlist> {
 public:
  objlist_subject(trelm::allocater* a, int elemsize, int blocksize)
      : owning_subject(new trelm::objlist(a, elemsize, blocksize)), elemsize_(elemsize), blocksize_(blocksize) {}
  const char* kind() const override { return "objlist"; }
  int width() const override { return elemsize_; }
  std::string expected(const unsigned char* obj, const char*) const override {
    if (obj == nullptr || !workable(elemsize_, blocksize_)) return std::string();
    return bytes_at(obj, elemsize_);
  }
  bool add(const unsigned char* obj, const char*) override {
    return l_->add(const_cast<unsigned char*>(obj)) != nullptr;
  }
  bool first(std::string* out) override { return read(l_->first(), out); }
  bool next(std::string* out) override { return read(l_->next(), out); }
  bool at(int i, std::string* out) override {
    void* p = l_->obj(i);
    if (p != (*l_)[i]) fault = "obj(i) and [i] differ";
    return read(p, out);
  }
  const void* address(int i) override { return l_->obj(i); }

 private:
  bool read(void* p, std::string* out) {
    if (p == nullptr) return false;
    *out = bytes_at(p, elemsize_);
    return true;
  }
  int elemsize_, blocksize_;
};

// values<T> of N bytes; with a Word wider than a byte, T is aligned as Word
// is, so that a block from an allocater at an odd address is refused.
template <int N, class Word = unsigned char>
class values_subject : public owning_subject<trelm::values<std::array<Word, N / sizeof(Word)>>> {
  using elem = std::array<Word, N / sizeof(Word)>;
  using list = trelm::values<elem>;
  static_assert(sizeof(elem) == N, "N is a multiple of the word");

 public:
  values_subject(trelm::allocater* a, int blocksize)
      : owning_subject<list>(new list(a, trelm::block_size(blocksize))), alloc_(a), blocksize_(blocksize) {}
  const char* kind() const override { return "values<T>"; }
  int width() const override { return N; }
  std::string expected(const unsigned char* obj, const char*) const override {
    if (obj == nullptr || !workable(N, blocksize_)) return std::string();
    return bytes_at(obj, N);
  }
  bool accepts_block(const void* block) const override {
    return reinterpret_cast<std::uintptr_t>(block) % alignof(elem) == 0;
  }
  bool add(const unsigned char* obj, const char*) override {
    if (obj == nullptr) return false;  // a reference cannot be null
    elem v;
    std::memcpy(&v, obj, N);
    // Every other append constructs in place.
    elem* stored = l().count() % 2 == 0 ? l().add(v) : l().emplace_back(v);
    if (stored != nullptr && static_cast<void*>(stored) != base().obj(l().count() - 1)) {
      this->fault = "add() is not obj(count() - 1)";
    }
    if (stored != nullptr && stored != &l().back()) this->fault = "add() is not back()";
    return stored != nullptr;
  }
  bool first(std::string* out) override { return read(l().first(), out); }
  bool next(std::string* out) override { return read(l().next(), out); }
  bool at(int i, std::string* out) override {
    elem* p = index(l(), i);
    if (static_cast<void*>(p) != base().obj(i)) this->fault = "[i] is not objlist::obj(i)";
    return read(p, out);
  }
  const void* address(int i) override { return base().obj(i); }
  bool iterate(std::vector<std::string>* out) override {
    const list& c = l();
    for (const elem& e : c) out->push_back(bytes_at(&e, N));
    std::vector<std::string> blockwise;
    c.for_each([&blockwise](const elem& e) { blockwise.push_back(bytes_at(&e, N)); });
    if (blockwise != *out) this->fault = "for_each() differs from iteration";
    return true;
  }
  bool jump(int from, int to, std::string* out) override {
    return jump_typed(l(), from, to, [](const elem& e) { return bytes_at(&e, N); }, out, &this->fault);
  }
  bool readopt() override {
    trelm::objlist u(alloc_, N, blocksize_);
    for (elem& e : l()) {
      if (u.add(&e) == nullptr) return false;
    }
    return l().adopt(std::move(u));
  }

 private:
  list& l() { return *this->l_; }
  const trelm::objlist& base() { return this->l_->untyped(); }
  bool read(elem* p, std::string* out) {
    if (p == nullptr) return false;
    *out = bytes_at(p, N);
    return true;
  }
  trelm::allocater* alloc_;
  int blocksize_;
};

// reflist, and pointers<char> over it.
template <class List>
class pointer_subject : public owning_subject<List> {
 public:
  pointer_subject(trelm::allocater* a, int blocksize)
      : owning_subject<List>(make(a, blocksize)), alloc_(a), blocksize_(blocksize) {}
  const char* kind() const override { return typed_list<List>() ? "pointers<T>" : "reflist"; }
  int width() const override { return static_cast<int>(sizeof(void*)); }
  // A null `obj` stands for the null pointer value, which is stored.
  std::string expected(const unsigned char* obj, const char*) const override {
    if (!workable(width(), blocksize_)) return std::string();
    return pointer_bytes(value(obj));
  }
  bool add(const unsigned char* obj, const char*) override { return l().add(value(obj)); }
  bool reads_null(const std::string& e) const override { return e == pointer_bytes(nullptr); }
  bool first(std::string* out) override { return read(l().first(), out); }
  bool next(std::string* out) override { return read(l().next(), out); }
  bool at(int i, std::string* out) override {
    void* p = index(l(), i);
    if constexpr (!typed_list<List>()) {
      if (p != l()[i]) this->fault = "[i] differs from reflist::operator[]";
    }
    return read(p, out);
  }
  const void* address(int) override { return nullptr; }  // slots are not handed out
  bool replaceable() const override { return true; }
  bool replace(const unsigned char* obj, int i) override { return l().replace(value(obj), i); }
  bool iterate(std::vector<std::string>* out) override {
    if constexpr (typed_list<List>()) {
      for (char* p : l()) out->push_back(pointer_bytes(p));
      return true;
    } else {
      return false;
    }
  }
  bool jump(int from, int to, std::string* out) override {
    if constexpr (typed_list<List>()) {
      return jump_typed(l(), from, to, [](char* p) { return pointer_bytes(p); }, out, &this->fault);
    } else {
      return false;
    }
  }
  bool readopt() override {
    if constexpr (typed_list<List>()) {
      trelm::reflist u(alloc_, blocksize_);
      for (char* p : l()) {
        if (!u.add(p)) return false;
      }
      return l().adopt(std::move(u));
    } else {
      return false;
    }
  }

 private:
  List& l() { return *this->l_; }
  static char* value(const unsigned char* obj) { return static_cast<char*>(obj == nullptr ? nullptr : pointer_at(obj)); }
  bool read(void* p, std::string* out) {
    if (p == nullptr) return false;
    *out = pointer_bytes(p);
    return true;
  }
  // The list: the typed one's block size is a block_size.
  static List* make(trelm::allocater* a, int blocksize) {
    if constexpr (typed_list<List>()) {
      return new List(a, trelm::block_size(blocksize));
    } else {
      return new List(a, blocksize);
    }
  }
  trelm::allocater* alloc_;
  int blocksize_;
};
using reflist_subject = pointer_subject<trelm::reflist>;
using pointers_subject = pointer_subject<trelm::pointers<char>>;

// What both named lists share: the element layout and its checks.
template <class List>
class named_subject : public owning_subject<List> {
 public:
  named_subject(trelm::allocater* a, List* l, int objsize, int blocksize, int namesize)
      : owning_subject<List>(l), alloc_(a), objsize_(objsize), blocksize_(blocksize), namesize_(namesize) {}
  bool named() const override { return true; }
  int namesize() const override { return namesize_; }
  // The element width the list computes: -1 when it does not fit an int.
  int width() const override {
    const long long w = static_cast<long long>(objsize_) + namesize_;
    return w > INT_MAX || w < INT_MIN ? -1 : static_cast<int>(w);
  }
  std::string expected(const unsigned char* obj, const char* name) const override {
    const long long w = static_cast<long long>(objsize_) + namesize_;
    if (obj == nullptr || name == nullptr || namesize_ < 1 || objsize_ < 0 || w > 1024 ||
        !workable(w, blocksize_)) {
      return std::string();
    }
    // The typed lists store a name only whole, so that it finds its element.
    if (typed_list<List>() && std::strlen(name) >= static_cast<std::size_t>(namesize_)) return std::string();
    return named_element(name, bytes_at(obj, objsize_), namesize_);
  }
  bool find_moves_cursor() const override { return !typed_list<List>(); }

 protected:
  List& l() { return *this->l_; }
  const trelm::namedobjlist& base() { return untyped_of(*this->l_); }
  // The name field in front of an object, as name() of the untyped list
  // computes it.
  const char* name_of(const void* obj) const {
    return static_cast<const char*>(obj) - namesize_;
  }
  // Untyped code writes an untyped list in place; a typed list has one
  // writer, itself, and takes untyped elements only through adopt().
  bool writes_untyped() const override { return !typed_list<List>(); }
  bool rename(int i, const std::string& bytes) override {
    if constexpr (typed_list<List>()) {
      return false;
    } else {
      void* obj = this->l_->obj(i);
      if (obj == nullptr || bytes.size() > static_cast<std::size_t>(namesize_)) return false;
      std::memcpy(this->l_->name(obj), bytes.data(), bytes.size());
      return true;
    }
  }
  bool add_whole(const unsigned char* element) override {
    if constexpr (typed_list<List>()) {
      return false;
    } else {
      void* stored = static_cast<trelm::objlist&>(*this->l_).add(const_cast<unsigned char*>(element));
      if (stored != nullptr && stored != name_of(base().obj(base().count() - 1))) {
        this->fault = "objlist::add() is not the element of obj(count() - 1)";
      }
      return stored != nullptr;
    }
  }

  // The element whose object is at `obj`, checked against its name.
  bool element(const void* obj, const char* n, std::string* out) {
    if (obj == nullptr) return false;
    const char* name = name_of(obj);
    if (n != nullptr && n != name) this->fault = "name out-parameter is not name(obj)";
    *out = bytes_at(name, width());
    return true;
  }
  trelm::allocater* alloc_;
  int objsize_, blocksize_, namesize_;
};

// namedobjlist, and named<T> over it (whose object size is T's).
template <class List>
class named_value_subject : public named_subject<List> {
 public:
  named_value_subject(trelm::allocater* a, int objsize, int blocksize, int namesize)
      : named_subject<List>(a, make(a, objsize, blocksize, namesize), objsize, blocksize, namesize) {}
  const char* kind() const override { return typed_list<List>() ? "named<T>" : "namedobjlist"; }
  bool add(const unsigned char* obj, const char* name) override {
    void* stored;
    if constexpr (typed_list<List>()) {
      if (obj == nullptr) return false;  // a reference cannot be null
      typename List::value_type v;
      std::memcpy(&v, obj, sizeof v);
      stored = this->l().add(v, name);
    } else {
      stored = this->l().add(const_cast<unsigned char*>(obj), name);
    }
    return stored != nullptr && stored == this->base().obj(this->l().count() - 1);
  }
  // The name out-parameter starts non-null, so that a walk that fails to
  // store null at the end shows.
  bool first(std::string* out) override {
    name_out<List> n = unset_;
    void* o = this->l().first(&n);
    return walked(o, n, out);
  }
  bool next(std::string* out) override {
    name_out<List> n = unset_;
    void* o = this->l().next(&n);
    return walked(o, n, out);
  }
  bool at(int i, std::string* out) override {
    void* o = index(this->l(), i);
    if (o != this->base().obj(i)) this->fault = "[i] is not namedobjlist::obj(i)";
    return this->element(o, nullptr, out);
  }
  const void* address(int i) override { return this->base().obj(i); }
  bool find(const char* key, std::string* out) override { return this->element(this->l().find(key), nullptr, out); }
  bool iterate(std::vector<std::string>* out) override {
    if constexpr (typed_list<List>()) {
      for (auto e : this->l()) {
        if (e.name != this->l().name(&e.value)) this->fault = "iteration name is not name(&value)";
        // A name field holding its zero (fields written whole or renamed in
        // place need not) finds an element: this one or an earlier namesake.
        if (std::memchr(e.name, 0, static_cast<std::size_t>(this->namesize_)) != nullptr &&
            this->l().find(e.name) == nullptr) {
          this->fault = "a stored name does not find its element";
        }
        out->push_back(bytes_at(e.name, this->width()));
      }
      return true;
    } else {
      return false;
    }
  }
  bool jump(int from, int to, std::string* out) override {
    if constexpr (typed_list<List>()) {
      const int w = this->width();
      return jump_typed(this->l(), from, to, [w](const auto& e) { return bytes_at(e.name, w); }, out, &this->fault);
    } else {
      return false;
    }
  }
  bool readopt() override {
    if constexpr (typed_list<List>()) {
      trelm::namedobjlist u(this->alloc_, this->objsize_, this->blocksize_, this->namesize_);
      for (auto e : this->l()) {
        if (u.add(&e.value, e.name) == nullptr) return false;
      }
      return this->l().adopt(std::move(u));
    } else {
      return false;
    }
  }

 private:
  static List* make(trelm::allocater* a, int objsize, int blocksize, int namesize) {
    if constexpr (typed_list<List>()) {
      return new List(a, trelm::block_size(blocksize), namesize);
    } else {
      return new List(a, objsize, blocksize, namesize);
    }
  }
  bool walked(void* o, const char* n, std::string* out) {
    if ((o == nullptr) != (n == nullptr)) this->fault = "object and name out-parameter disagree";
    return this->element(o, n, out);
  }
  char unset_[1] = {'?'};
};
using namedobjlist_subject = named_value_subject<trelm::namedobjlist>;
template <int N>
using typed_named_subject = named_value_subject<trelm::named<bytes_of<N>>>;

// namedreflist, and directory<char> over it.
template <class List>
class named_pointer_subject : public named_subject<List> {
 public:
  named_pointer_subject(trelm::allocater* a, int blocksize, int namesize)
      : named_subject<List>(a, make(a, blocksize, namesize), static_cast<int>(sizeof(void*)), blocksize, namesize) {}
  const char* kind() const override { return typed_list<List>() ? "directory<T>" : "namedreflist"; }
  // The object is the pointer value itself, so a null pointer is stored.
  std::string expected(const unsigned char* obj, const char* name) const override {
    const std::string p = pointer_bytes(value(obj));
    return named_subject<List>::expected(reinterpret_cast<const unsigned char*>(p.data()), name);
  }
  bool add(const unsigned char* obj, const char* name) override { return this->l().add(value(obj), name); }
  // The walks with names give the element even for a stored null pointer;
  // the pointer returned must be the one stored there.
  bool first(std::string* out) override {
    name_out<List> n = nullptr;
    void* p = this->l().first(&n);
    return walked(p, n, out);
  }
  bool next(std::string* out) override {
    name_out<List> n = nullptr;
    void* p = this->l().next(&n);
    return walked(p, n, out);
  }
  bool at(int i, std::string* out) override {
    void* where = this->base().obj(i);
    void* p = index(this->l(), i);
    if constexpr (!typed_list<List>()) {
      if (p != this->l()[i]) this->fault = "[i] differs from namedreflist::operator[]";
    }
    if (where == nullptr) {
      if (p != nullptr) this->fault = "[i] without obj(i)";
      return false;
    }
    if (p != pointer_at(static_cast<unsigned char*>(where))) this->fault = "[i] is not the stored pointer";
    return this->element(where, nullptr, out);
  }
  const void* address(int i) override { return this->base().obj(i); }
  bool find(const char* key, std::string* out) override {
    // A hit leaves the cursor after the element: read it back through obj().
    void* p = this->l().find(key);
    const int hit = hit_index(key);
    if (hit < 0) {
      if (p != nullptr) this->fault = "find hit where no name is equal";
      return false;
    }
    void* where = this->base().obj(hit);
    if (p != pointer_at(static_cast<const unsigned char*>(where))) this->fault = "find returned another pointer";
    return this->element(where, nullptr, out);
  }
  bool iterate(std::vector<std::string>* out) override {
    if constexpr (typed_list<List>()) {
      for (auto e : this->l()) {
        out->push_back(std::string(e.name, static_cast<std::size_t>(this->namesize_)) + pointer_bytes(e.value));
      }
      return true;
    } else {
      return false;
    }
  }
  bool jump(int from, int to, std::string* out) override {
    if constexpr (typed_list<List>()) {
      const std::size_t field = static_cast<std::size_t>(this->namesize_);
      return jump_typed(
          this->l(), from, to, [field](const auto& e) { return std::string(e.name, field) + pointer_bytes(e.value); },
          out, &this->fault);
    } else {
      return false;
    }
  }
  bool readopt() override {
    if constexpr (typed_list<List>()) {
      trelm::namedreflist u(this->alloc_, this->blocksize_, this->namesize_);
      for (auto e : this->l()) {
        if (!u.add(e.value, e.name)) return false;
      }
      return this->l().adopt(std::move(u));
    } else {
      return false;
    }
  }

 private:
  static char* value(const unsigned char* obj) { return static_cast<char*>(obj == nullptr ? nullptr : pointer_at(obj)); }
  // The first element with the name, found through the index walk so that
  // the cursor is left as find() left it.
  int hit_index(const char* key) {
    if (key == nullptr) return -1;
    for (int i = 0; i < this->l().count(); ++i) {
      if (model::names_equal(bytes_at(this->name_of(this->base().obj(i)), this->namesize_), key, this->namesize_)) {
        return i;
      }
    }
    return -1;
  }
  bool walked(void* p, const char* n, std::string* out) {
    if (n == nullptr) {
      if (p != nullptr) this->fault = "pointer without a name";
      return false;
    }
    if (p != pointer_at(reinterpret_cast<const unsigned char*>(n) + this->namesize_)) this->fault = "walk returned another pointer";
    *out = bytes_at(n, this->width());
    return true;
  }
  // The list: the typed one's block size is a block_size.
  static List* make(trelm::allocater* a, int blocksize, int namesize) {
    if constexpr (typed_list<List>()) {
      return new List(a, trelm::block_size(blocksize), namesize);
    } else {
      return new List(a, blocksize, namesize);
    }
  }
};
using namedreflist_subject = named_pointer_subject<trelm::namedreflist>;
using directory_subject = named_pointer_subject<trelm::directory<char>>;

// Whether a lookup's result (`got`, and the element's bytes in `out`)
// agrees with the model's element `index` (-1 for none): null exactly where
// the model has no element or one that reads as null, else the same bytes.
inline bool agrees(const subject& s, const model& m, bool got, const std::string& out, int index) {
  const bool want = index >= 0 && !s.reads_null(m.elems[static_cast<std::size_t>(index)]);
  return got == want && (!got || out == m.elems[static_cast<std::size_t>(index)]);
}

// Compares the list with the model: count, the cursor's next result, every
// element by index and address, and a whole walk. Steps the cursor of both
// the same way. Returns an empty string when they agree.
inline std::string compare(subject& s, model& m, const std::vector<const void*>& addresses) {
  s.check_invariants();
  std::ostringstream why;
  auto expect_result = [&](const char* what, bool got, const std::string& out, int index) {
    if (!s.fault.empty()) {
      why << s.kind() << ": " << what << ": " << s.fault;
      return false;
    }
    if (!agrees(s, m, got, out, index)) {
      const bool want = index >= 0 && !s.reads_null(m.elems[static_cast<std::size_t>(index)]);
      why << s.kind() << ": " << what << " index " << index << ": got " << (got ? "an element" : "null")
          << (got && want ? " with other bytes" : "") << ", want " << (want ? "an element" : "null");
      return false;
    }
    return true;
  };
  if (s.count() != m.count()) {
    why << s.kind() << ": count " << s.count() << ", want " << m.count();
    return why.str();
  }
  std::vector<std::string> iterated;
  if (s.iterate(&iterated) && (iterated != m.elems || !s.fault.empty())) {
    why << s.kind() << ": iteration differs from the model (" << iterated.size() << " elements, want "
        << m.count() << ") " << s.fault;
    return why.str();
  }
  std::string out;
  if (!expect_result("next()", s.next(&out), out, m.step())) return why.str();
  for (int i = 0; i < m.count(); ++i) {
    if (!expect_result("at()", s.at(i, &out), out, i)) return why.str();
    if (i < static_cast<int>(addresses.size()) && s.address(i) != addresses[i]) {
      why << s.kind() << ": element " << i << " moved";
      return why.str();
    }
  }
  for (int i : {-1, m.count(), INT_MIN, INT_MAX}) {
    if (!expect_result("at()", s.at(i, &out), out, -1)) return why.str();
  }
  // Every element by iterator arithmetic, from a position that moves
  // about the list (forwards and backwards, across blocks).
  for (int i = 0; i < m.count(); ++i) {
    const int from = static_cast<int>((static_cast<unsigned>(i) * 2654435761u) % static_cast<unsigned>(m.count() + 1));
    if (!s.jump(from, i, &out)) break;  // a list without iterators
    if (!s.fault.empty() || out != m.elems[static_cast<std::size_t>(i)]) {
      why << s.kind() << ": element " << i << " by iterator arithmetic from " << from << ": "
          << (s.fault.empty() ? "other bytes" : s.fault);
      return why.str();
    }
  }
  m.rewind();
  if (!expect_result("first()", s.first(&out), out, m.step())) return why.str();
  for (int k = 0; k <= m.count(); ++k) {
    if (!expect_result("next()", s.next(&out), out, m.step())) return why.str();
  }
  return std::string();
}

}  // namespace trelm_test

#endif  // TRELM_TEST_SUBJECTS_H
