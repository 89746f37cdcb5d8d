// JSON text out: compact, or pretty with two-space indentation.
#include "support/json/json.hpp"
#include "support/json/syntax.hpp"

namespace vornhold::json {
namespace {

// Builds the text in out_ while walking the value recursively; depth_ counts the open containers
// that are not empty, which sets the indentation in pretty form.
class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void value(const Value& v) {
    // std::visit selects the put overload for the held alternative, and the Array and Object
    // overloads call value again for each element.
    std::visit([this](const auto& x) { put(x); }, v.storage());
  }
  // Moves the buffer out, so take is called once, after value.
  std::string take() { return std::move(out_); }

 private:
  void put(std::nullptr_t) { out_ += "null"; }
  void put(bool b) { out_ += b ? "true" : "false"; }
  void put(std::uint64_t n) { out_ += std::to_string(n); }
  void put(std::int64_t n) { out_ += std::to_string(n); }
  void put(double d) { out_ += detail::write_double(d); }
  void put(const std::string& s) { append_quoted(out_, s); }

  void put(const Array& items) {
    // An empty container leaves depth_ alone and close writes no line break, so pretty form still
    // gives "[]" and "{}".
    open('[', items.empty());
    for (std::size_t i = 0; i < items.size(); ++i) {
      separate(i);
      value(items[i]);
    }
    close(']', items.empty());
  }

  void put(const Object& members) {
    open('{', members.empty());
    for (std::size_t i = 0; i < members.size(); ++i) {
      separate(i);
      append_quoted(out_, members[i].first);
      out_ += pretty_ ? ": " : ":";
      value(members[i].second);
    }
    close('}', members.empty());
  }

  void open(char bracket, bool empty) {
    out_ += bracket;
    if (!empty) ++depth_;
  }

  // Before each element: the comma after the previous one, then in pretty form a line of its own.
  void separate(std::size_t i) {
    if (i > 0) out_ += ',';
    if (pretty_) line();
  }

  void close(char bracket, bool empty) {
    if (!empty) {
      // Depth drops before the line break, so the closing bracket lines up with the line that
      // opened it: pretty [1] gives "[", then "\n  1", then "\n]".
      --depth_;
      if (pretty_) line();
    }
    out_ += bracket;
  }

  void line() {
    out_ += '\n';
    out_.append(2 * depth_, ' ');
  }

  bool pretty_;
  std::size_t depth_ = 0;
  std::string out_;
};

std::string write_with(const Value& v, bool pretty) {
  Writer w(pretty);
  w.value(v);
  return w.take();
}

}  // namespace

std::string write(const Value& v) { return write_with(v, false); }

std::string write_pretty(const Value& v) { return write_with(v, true); }

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    // Without the cast, a byte above 0x7f would be a negative char where char is signed, pass the
    // `b < 0x20` test and index kHex with a negative number.
    const auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace vornhold::json
