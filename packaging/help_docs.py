#!/usr/bin/env python3
"""Manual pages and bash completion made from the programs' own help texts.

    help_docs.py man PROGRAM "SHORT DESCRIPTION" OUT.1.gz [--commands] [--see-also NAME]
    help_docs.py bash-completion PROGRAM OUT

The help texts are the one source: `PROGRAM --help`, and with --commands the command
list in it and `PROGRAM help COMMAND` for each, so the pages and the completion follow
every change to the command table without being edited.
"""

import gzip
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def run(program, *args):
    result = subprocess.run([program, *args], capture_output=True, text=True, check=True)
    return result.stdout


def commands(help_text):
    """The command names listed under "Commands:" in the main help."""
    names, inside = [], False
    for line in help_text.splitlines():
        if line == "Commands:":
            inside = True
        elif inside and not line.strip():
            break
        elif inside:
            names.append(line.split()[0])
    return names


def roff(text):
    """Text escaped for roff: backslashes, leading control characters, and the
    hyphens of options (minus signs, so they can be searched and copied)."""
    text = text.replace("\\", "\\e")
    text = OPTION.sub(lambda m: m.group(1).replace("-", "\\-"), text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def usage_lines(lines):
    """Splits off the leading "Usage: ..." line and its indented continuations."""
    synopsis = [lines[0][len("Usage: "):]] if lines and lines[0].startswith("Usage: ") else []
    rest = lines[1:] if synopsis else lines
    while rest and rest[0].startswith(" ") and rest[0].strip():
        synopsis.append(rest[0].strip())
        rest = rest[1:]
    return synopsis, rest


ITEM = re.compile(r"^  (\S.*?)(?:\s{2,}(\S.*))?$")


def structured(lines, paragraph=False):
    """A top-level help text: "Heading:" lines become sections, "  term  text" lines
    tagged paragraphs (deeper-indented lines continue the text), the rest paragraphs."""
    out = []
    for line in lines:
        if not line.strip():
            paragraph = False
            continue
        if not line.startswith(" ") and line.endswith(":"):
            out.append(".SH " + roff(line[:-1].upper()))
            paragraph = True
            continue
        item = ITEM.match(line)
        if item:
            out += [".TP", "\\fB" + roff(item.group(1)) + "\\fR"]
            if item.group(2):
                out.append(roff(item.group(2)))
            paragraph = True
            continue
        if line.startswith("   "):
            out.append(roff(line.strip()))
            continue
        if not paragraph:
            out.append(".PP")
            paragraph = True
        out.append(roff(line))
    return out


def manpage(program, description, commands_too, see_also):
    name = os.path.basename(program)
    version = run(program, "--version").split()[-1]
    help_lines = run(program, "--help").rstrip("\n").splitlines()
    synopsis, rest = usage_lines(help_lines)
    out = [
        '.TH "%s" 1 "" "vantor %s" "User Commands"' % (roff(name.upper()), version),
        ".SH NAME",
        "%s \\- %s" % (roff(name), roff(description)),
        ".SH SYNOPSIS",
    ]
    for i, line in enumerate(synopsis):
        if i:
            out.append(".br")
        out.append(roff(line).replace(roff(name), "\\fB" + roff(name) + "\\fR", 1))
    out.append(".SH DESCRIPTION")
    out += structured(rest, paragraph=True)
    if commands_too:
        out.append(".SH \"COMMANDS IN DETAIL\"")
        for command in sorted(commands("\n".join(help_lines))):
            out += [".SS " + roff(command), ".nf", ".RS 2"]
            out += [roff(line) for line in run(program, "help", command).rstrip("\n").splitlines()]
            out += [".RE", ".fi"]
    if see_also:
        out += [".SH \"SEE ALSO\"", "\\fB%s\\fR(1)" % roff(see_also)]
    return "\n".join(out) + "\n"


def completion(program):
    """A bash completion function: the commands, then each command's actions (the
    words after "vantor-cli COMMAND" in its usage, or the items under "Actions:")
    and its options; anything else completes as a file name."""
    name = os.path.basename(program)
    cases = []
    names = sorted(commands(run(program, "--help")))
    for command in names:
        usage = run(program, "help", command)
        actions = re.findall(r"%s %s ([a-z][a-z-]+)" % (re.escape(name), re.escape(command)), usage)
        inside = False
        for line in usage.splitlines():
            if line == "Actions:":
                inside = True
            elif inside and not line.strip():
                inside = False
            elif inside and re.match(r"^  [a-z]", line):
                actions.append(line.split()[0])
        options = sorted(set(OPTION.findall(usage)) | {"--help"})
        cases.append('        %s) actions="%s"; options="%s" ;;'
                     % (command, " ".join(dict.fromkeys(actions)), " ".join(options)))
    function = "_" + re.sub(r"\W", "_", name)
    return """# bash completion for %(name)s (made from its help texts)
%(function)s()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local commands="%(commands)s"
    if (( COMP_CWORD == 1 )); then
        COMPREPLY=($(compgen -W "$commands help --help --version" -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[1]} actions="" options=""
    case $command in
        help) (( COMP_CWORD == 2 )) && COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
%(cases)s
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif (( COMP_CWORD == 2 )) && [[ -n $actions ]]; then
        COMPREPLY=($(compgen -W "$actions" -- "$cur"))
    else
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -F %(function)s %(name)s
""" % {"name": name, "function": function, "commands": " ".join(names), "cases": "\n".join(cases)}


def main(argv):
    if len(argv) >= 5 and argv[1] == "man":
        program, description, out = argv[2], argv[3], argv[4]
        see_also = argv[argv.index("--see-also") + 1] if "--see-also" in argv else None
        page = manpage(program, description, "--commands" in argv, see_also)
        # No name and no time in the gzip header: the same page gives the same file.
        with open(out, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw,
                                                   compresslevel=9, mtime=0) as packed:
            packed.write(page.encode())
        return 0
    if len(argv) == 4 and argv[1] == "bash-completion":
        with open(argv[3], "w") as f:
            f.write(completion(argv[2]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
