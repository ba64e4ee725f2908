#!/usr/bin/env python3
"""public_symbols.py INCLUDE_DIR SYMBOLS_FILE: the functions a library exports are exactly the
ones its public headers declare.

INCLUDE_DIR holds the public headers (bildpuffer/*.h, *.hpp). SYMBOLS_FILE lists the exported,
defined functions one a line, demangled, as `nm -D --defined-only -C` prints them (address, type,
name). The headers' declarations are read: a function declared at namespace scope that is neither
inline nor constexpr nor a template must carry BILDPUFFER_API, each one so marked must be exported,
and nothing else of the library's own may be. Prints what is wrong and exits 1, else exits 0.
"""
import pathlib
import re
import sys

# What the C++ runtime's headers instantiate in the library (std:: templates over the library's
# types are exported by the runtime's own default visibility) and the linker's own entries.
FOREIGN = re.compile(r"^(std::|__gnu_cxx::|__cxxabiv1::|operator (new|delete)|_init$|_fini$)")
SKIPPED_STATEMENT = re.compile(r"^(using|typedef|static_assert|template|inline|constexpr|friend|struct|class|enum|union)\b")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    return "\n".join(line for line in text.split("\n") if not line.lstrip().startswith("#"))


def declarations(text):
    """(qualified name, statement) of every statement at namespace or extern "C" scope."""
    scopes = []  # a namespace's name, "" for extern "C", None for any other block
    statement = ""
    for char in text:
        if char == "{":
            head = statement.strip()
            match = re.search(r"\bnamespace\s+([\w:]*)\s*$", head)
            if match:
                scopes.append(match.group(1))
            elif re.search(r'extern\s+"C"\s*$', head):
                scopes.append("")
            else:
                scopes.append(None)
            statement = ""
        elif char == "}":
            if scopes:
                scopes.pop()
            statement = ""
        elif char == ";":
            if None not in scopes:
                yield "::".join(s for s in scopes if s), " ".join(statement.split())
            statement = ""
        else:
            statement += char


def header_functions(include_dir):
    """The marked functions' qualified names, and the declarations that lack the mark."""
    marked, unmarked = set(), []
    for header in sorted(pathlib.Path(include_dir).rglob("*.h*")):
        for namespace, statement in declarations(strip_comments(header.read_text())):
            if "(" not in statement or SKIPPED_STATEMENT.match(statement.replace("[[noreturn]] ", "")):
                continue
            if "=" in statement.split("(")[0]:
                continue  # a variable with an initialiser
            name = re.search(r"(~?\w+)\s*\($", statement.split("(")[0] + "(")
            if not name:
                continue
            qualified = f"{namespace}::{name.group(1)}" if namespace else name.group(1)
            if "BILDPUFFER_API" in statement:
                marked.add(qualified)
            else:
                unmarked.append(f"{header.name}: {statement}")
    return marked, unmarked


def exported_functions(symbols_file):
    names = set()
    for line in pathlib.Path(symbols_file).read_text().splitlines():
        fields = line.split(maxsplit=2)
        if len(fields) < 3 or fields[1] not in "TWi":
            continue
        name = fields[2]
        if FOREIGN.match(name):
            continue
        names.add(name.split("(")[0].split("@")[0])
    return names


def main():
    marked, unmarked = header_functions(sys.argv[1])
    exported = exported_functions(sys.argv[2])
    problems = [f"declared without BILDPUFFER_API: {d}" for d in unmarked]
    problems += [f"exported but declared in no public header: {n}" for n in sorted(exported - marked)]
    problems += [f"declared in a public header but not exported: {n}" for n in sorted(marked - exported)]
    if not marked:
        problems.append("no function found in the public headers")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
