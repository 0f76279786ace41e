(script# 5)
(synonyms (look look))
(procedure (f) (return 'look / look [, look ] < look'))
