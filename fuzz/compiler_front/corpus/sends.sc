(script# 3)
(instance o of RootObj (properties name "x"))
(procedure (g) (o name: `^a, name?) (return (switch g (1 2) (else 3))))
(procedure (h) (return (and 1 (g) 0)))
