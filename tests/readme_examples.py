"""The README's tested examples: each is the fenced block right after a line `<!-- example: NAME -->`.
Usage as a program: readme_examples.py NAME (prints the example's code)."""
import os
import re
import sys

README = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "README.md")


def example(name):
    with open(README, encoding="utf-8") as readme:
        text = readme.read()
    match = re.search(r"^<!-- example: %s -->\n```\w*\n(.*?)^```$" % re.escape(name), text, re.M | re.S)
    if match is None:
        raise KeyError("README.md has no example named " + name)
    return match.group(1)


if __name__ == "__main__":
    sys.stdout.write(example(sys.argv[1]))
