#!/usr/bin/env python3
"""Every function an installed header declares must resolve against the installed library: a host that
compiles against a declaration would otherwise fail to link (or to load).

    exported_declarations.py <library> <include dir> <header>... [-- <compiler flags>]

Reads the headers' declarations with clang's JSON syntax tree, keeps the functions that have no body in the
headers (a body, inline, constexpr, = default, = delete and pure virtual need no symbol) and compares their
names with the library's dynamic symbols. Prints each missing one; exit status 1 when there is any."""
import json
import os
import subprocess
import sys
import tempfile

# Our namespaces and the C names, so that clang dumps our declarations and not the standard library's.
FILTERS = ["rtl", "remote", "uGlobal", "uComFun", "uDM", "Quorl", "quorl_", "vcl", "dkFormBase", "Skins",
           "Initialize", "Finalize", "GetPackageInfoTable", "_initialization", "_finalization"]
FUNCTIONS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl"}
TEMPLATES = {"FunctionTemplateDecl", "ClassTemplateDecl", "ClassTemplatePartialSpecializationDecl"}


def dumps(tu, include, flags, name_filter):
    out = subprocess.run(["clang++", "-std=c++20", "-fsyntax-only", "-Xclang", "-ast-dump=json", "-Xclang",
                          "-ast-dump-filter=" + name_filter, "-I" + os.path.dirname(include), "-I" + include,
                          *flags, tu], check=True, capture_output=True, text=True).stdout
    decoder = json.JSONDecoder()
    at = out.find("{")
    while at >= 0:
        node, end = decoder.raw_decode(out, at)
        yield node
        at = out.find("{", end)


OUR_NAMESPACES = {"rtl", "remote", "uGlobal", "uComFun", "uDM", "Quorl", "vcl", "dkFormBase", "Skins"}


def is_our_c_name(name):
    return name.startswith(("quorl_", "Quorl_")) or name in ("Initialize", "Finalize", "GetPackageInfoTable") \
        or name.endswith(("_initialization", "_finalization"))


def walk(node, needed, defined):
    kind = node.get("kind")
    if kind in TEMPLATES:
        return
    name = node.get("mangledName")
    if kind in FUNCTIONS and name and not node.get("isImplicit"):
        has_body = any(child.get("kind") == "CompoundStmt" for child in node.get("inner", []))
        if has_body or node.get("inline") or node.get("constexpr") or node.get("explicitlyDefaulted") \
                or node.get("explicitlyDeleted") or node.get("pure"):
            defined.add(name)
        else:
            needed.add(name)
    for child in node.get("inner", []):
        walk(child, needed, defined)


# The filter also prints declarations of other libraries whose names hold a filter's text (sqrtl): only our
# namespaces and our C names count.
def ours(node):
    if node.get("kind") == "NamespaceDecl":
        return node.get("name") in OUR_NAMESPACES
    return node.get("kind") == "FunctionDecl" and is_our_c_name(node.get("name", "")) \
        and node.get("mangledName") == node.get("name")


def main():
    args = sys.argv[1:]
    flags = args[args.index("--") + 1:] if "--" in args else []
    args = args[:args.index("--")] if "--" in args else args
    library, include, headers = args[0], args[1], args[2:]
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as tu:
        for header in headers:
            tu.write('#include "%s"\n' % header)
    needed, defined = set(), set()
    try:
        for name_filter in FILTERS:
            for node in dumps(tu.name, include, flags, name_filter):
                if ours(node):
                    walk(node, needed, defined)
    finally:
        os.unlink(tu.name)
    symbols = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True,
                             text=True).stdout.split("\n")
    exported = {line.split()[-1].split("@")[0] for line in symbols if line.strip()}
    missing = sorted(needed - defined - exported)
    if missing:
        shown = subprocess.run(["c++filt"], input="\n".join(missing), capture_output=True, text=True).stdout
        print("declared in an installed header but not exported by %s:" % os.path.basename(library))
        print(shown, end="")
        return 1
    print("%d declared functions, all exported by %s" % (len(needed - defined), os.path.basename(library)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
