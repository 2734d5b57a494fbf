kelvor: no screen named; usage: kelvor FILE [/A] [/C] [/G] [/M]
