#include "moodle_xml_wellformed.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "textfile.h"

namespace quizgate {
namespace {

// libxml2's report e as a refusal of the file, or false for a warning.
bool parse_error(const xmlError* e, Finding* m) {
  if (!e || e->level == XML_ERR_WARNING) return false;
  std::string message = e->message ? e->message : "an error";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  for (char& c : message)
    if (c == '\n') c = ' ';
  *m = {e->line > 0 ? e->line : 0, std::string(kNotWellFormed) + ": " + message};
  return true;
}

struct ParserFree {
  void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};

}  // namespace

void add_xml_error(void* errors, xmlErrorPtr e) {
  Finding m{0, ""};
  if (parse_error(e, &m)) static_cast<std::vector<Finding>*>(errors)->push_back(m);
}

void well_formedness_errors(xmlInputReadCallback read, void* source, std::vector<Finding>* errors) {
  xmlSAXHandler sax{};
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = nullptr;
  sax.endElementNs = nullptr;
  sax.startElement = nullptr;
  sax.endElement = nullptr;
  sax.characters = nullptr;
  sax.cdataBlock = nullptr;
  sax.ignorableWhitespace = nullptr;
  sax.reference = nullptr;
  sax.comment = nullptr;
  sax.processingInstruction = nullptr;
  sax.warning = nullptr;
  sax.error = nullptr;
  sax.fatalError = nullptr;
  // The handlers are libxml2's own, which take the parser as theirs: the errors go through
  // its _private.
  sax.serror = [](void* parser, xmlErrorPtr e) {
    add_xml_error(static_cast<xmlParserCtxtPtr>(parser)->_private, e);
  };
  std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(
      xmlCreateIOParserCtxt(&sax, nullptr, read, nullptr, source, XML_CHAR_ENCODING_NONE));
  if (!ctxt) return errors->push_back({0, "out of memory"});
  ctxt->_private = errors;
  xmlCtxtUseOptions(ctxt.get(), kMoodleXmlParseOptions);
  size_t before = errors->size();
  xmlParseDocument(ctxt.get());
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  if (!ctxt->wellFormed && errors->size() == before)
    errors->push_back({0, std::string(kNotWellFormed)});
}

bool moodle_xml_file_errors(const std::string& path, std::vector<Finding>* errors,
                            std::string* err) {
  struct Source {
    TextFile file;
    std::int64_t at = 0;
  } source;
  if (!source.file.open(path, err)) return false;
  well_formedness_errors(
      [](void* data, char* buffer, int size) {
        auto* s = static_cast<Source*>(data);
        std::string_view v = s->file.view(s->at);
        size_t n = std::min(v.size(), static_cast<size_t>(size));
        std::copy_n(v.data(), n, buffer);
        s->at += static_cast<std::int64_t>(n);
        return static_cast<int>(n);
      },
      &source, errors);
  return true;
}

}  // namespace quizgate
