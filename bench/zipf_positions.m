function positions = zipf_positions(m, n, count, alpha)
%ZIPF_POSITIONS  count distinct 0-based linear indices of an m-by-n matrix,
%   sorted, with rows and columns drawn with popularity proportional to
%   rank^-alpha, the ranks shuffled.
rows = cumsum(randperm(m)' .^ -alpha);
cols = cumsum(randperm(n)' .^ -alpha);
positions = zeros(0, 1);
while numel(positions) < count
  more = round(1.1 * (count - numel(positions))) + 16;
  i = min(m - 1, lookup(rows / rows(end), rand(more, 1)));
  j = min(n - 1, lookup(cols / cols(end), rand(more, 1)));
  positions = unique([positions; j * m + i]);
end
positions = sort(positions(randperm(numel(positions), count)));
end
